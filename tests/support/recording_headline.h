// SPDX-License-Identifier: LicenseRef-Koralith
// A headline sink that keeps what an operator hands the host as its run's headline.
#pragma once

#include "host/lib/run_headline.h"

#include <QMutex>

/// Installs itself as the headline sink while it lives and puts the previous one back after.
class RecordingHeadline {
public:
    RecordingHeadline()
        : m_previous(installHeadlineSink([this](const RunHeadline &headline) {
              QMutexLocker lock(&m_mutex);
              m_headline = headline;
              ++m_count;
          })) {}
    ~RecordingHeadline() { installHeadlineSink(std::move(m_previous)); }
    RecordingHeadline(const RecordingHeadline &) = delete;
    RecordingHeadline &operator=(const RecordingHeadline &) = delete;

    /// The last headline set, empty before the first.
    RunHeadline last() const {
        QMutexLocker lock(&m_mutex);
        return m_headline;
    }
    /// How many were set.
    int count() const {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }

private:
    mutable QMutex m_mutex;
    RunHeadline m_headline;
    int m_count = 0;
    HeadlineSink m_previous;
};
