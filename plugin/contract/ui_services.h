// SPDX-License-Identifier: LicenseRef-Koralith
// Dialog base class and small UI helpers of the host.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QSvgRenderer;

/// Dynamic properties of a dialog's editors that a host may read (to name them in its help, say):
/// the parameter an editor edits, and the label the dialog shows for it, as text.
constexpr char kParameterProperty[] = "koralithParameter";
constexpr char kParameterLabelProperty[] = "koralithParameterLabel";

/// Base of every operator dialog embedded in the host's property panel.
class UpdateClassWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpdateClassWidget(QWidget *parent);

    /// Tells the host that the operator's parameters were edited.
    void propertiesChanged();

    // Virtual operations after QWidget's, in the host's order.
    /// Stores values still pending in widgets into the operator.
    virtual void applyEdits();
    /// Shows the operator's current values again.
    virtual void refresh();
    virtual void userModeChanged(int mode);
    virtual void setMyScript(const QString &script);
    virtual bool validateJSScript();
    virtual void attemptShowCode();

signals:
    void parametersEdited();
};

/// Opens the help page with that identifier (anchor may be empty).
void openHelp(const QString &pageId, const QString &anchor);

/// source scaled to size × size, kept in cache until the size changes.
QPixmap resizeIcon(double size, const QPixmap &source, QPixmap &cache);
/// The SVG resource rendered at size × size, kept in cache; the renderer is made once into
/// renderer.
QPixmap renderSVG(double size, const QString &resource, QPixmap &cache, QSvgRenderer *&renderer);

/// The list joined with ", ", cut to maxChars characters with "..." at the end when longer.
QString stringFromStringList(const QStringList &list, int maxChars);

/// Gives text its own copy of its characters, so it no longer refers to a row's memory.
void detach(QString &text);
