// SPDX-License-Identifier: LicenseRef-Koralith
// Shows the fatal allocation stop as a critical message box in GUI applications.
#pragma once

/// Installs the handler of setFatalMessageHandler(): a modal critical box (no parent, one Ok
/// button) when a QApplication runs, the title and text on stderr otherwise.
void installFatalMessageBox();
