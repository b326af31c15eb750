// SPDX-License-Identifier: LicenseRef-Koralith
// The dialog base class and the small UI helpers.
#include "plugin/contract/ui_services.h"

#include "host/lib/help_viewer.h"
#include "plugin/contract/main_ui.h"

#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Provides the dialog base class, the routing of help requests, icon drawing and two string
// helpers. openHelp remembers the page and passes it to the installed viewer, or logs it when
// there is none; one mutex guards both the viewer and the remembered page. resizeIcon and
// renderSVG draw into a cache that the caller owns and draw again only when the rounded side
// length changes.
QMutex g_helpMutex;
QString g_lastHelpPage;
HelpViewer g_helpViewer;

// Rounds to whole pixels, 23.5 to 24. Sizes below 0.5, NaN and those from 65536 on give 0, which
// callers take as no icon.
int iconSide(double size) { return size > 0 && size < 65536 ? int(std::lround(size)) : 0; }

} // namespace

UpdateClassWidget::UpdateClassWidget(QWidget *parent) : QWidget(parent) {}

void UpdateClassWidget::propertiesChanged() { emit parametersEdited(); }

void UpdateClassWidget::applyEdits() {}

void UpdateClassWidget::refresh() {}

void UpdateClassWidget::userModeChanged(int) {}

void UpdateClassWidget::setMyScript(const QString &) {}

bool UpdateClassWidget::validateJSScript() { return true; }

void UpdateClassWidget::attemptShowCode() {}

void openHelp(const QString &pageId, const QString &anchor) {
    // The log and lastHelpPage() get the joined "page#anchor"; the viewer gets the two parts
    // separately.
    const QString page = anchor.isEmpty() ? pageId : pageId + QLatin1Char('#') + anchor;
    HelpViewer viewer;
    {
        QMutexLocker lock(&g_helpMutex);
        g_lastHelpPage = page;
        viewer = g_helpViewer;
    }
    // Called outside the lock: a viewer may open help again.
    if (viewer)
        viewer(pageId, anchor);
    else
        MainUI::addLog(MainUI::Information, QStringLiteral("Help page: ") + page);
}

HelpViewer installHelpViewer(HelpViewer viewer) {
    QMutexLocker lock(&g_helpMutex);
    HelpViewer previous = std::move(g_helpViewer);
    g_helpViewer = std::move(viewer);
    return previous;
}

QString lastHelpPage() {
    QMutexLocker lock(&g_helpMutex);
    return g_lastHelpPage;
}

QString helpPageText(const QString &pageId) {
    // A page identifier is a plain name: nothing in it may lead out of the help folder.
    if (pageId.isEmpty() || pageId.contains(QLatin1Char('/')) || pageId.contains(QLatin1Char(':')))
        return QString();
    QFile page(QStringLiteral(":/help/") + pageId + QStringLiteral(".txt"));
    // An unknown page gives a null string, the same as a refused identifier.
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(page.readAll());
}

QPixmap resizeIcon(double size, const QPixmap &source, QPixmap &cache) {
    const int side = iconSide(size);
    if (side == 0 || source.isNull())
        return QPixmap();
    // The cache is matched by side alone, so each source picture needs a cache of its own.
    if (cache.isNull() || cache.width() != side || cache.height() != side) {
        QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (scaled.width() == side && scaled.height() == side) {
            cache = scaled;
        } else {
            // A source that is not square is centred on a transparent square.
            QPixmap square(side, side);
            // A new pixmap's contents are undefined until filled; without this the margins could
            // show garbage.
            square.fill(Qt::transparent);
            QPainter painter(&square);
            // A 64 by 32 source at side 32 scales to 32 by 16 and is drawn at (0, 8).
            painter.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
            painter.end();
            cache = square;
        }
    }
    return cache;
}

QPixmap renderSVG(double size, const QString &resource, QPixmap &cache, QSvgRenderer *&renderer) {
    const int side = iconSide(size);
    if (side == 0)
        return QPixmap();
    if (!renderer)
        renderer = new QSvgRenderer(resource); // kept by the caller for the life of the process
    // A renderer that failed to load is kept too, so later calls return an empty pixmap without
    // loading again.
    if (!renderer->isValid())
        return QPixmap();
    if (cache.isNull() || cache.width() != side || cache.height() != side) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer->render(&painter);
        // Painting has to be finished before the image is converted.
        painter.end();
        cache = QPixmap::fromImage(image);
    }
    return cache;
}

QString stringFromStringList(const QStringList &list, int maxChars) {
    const QString joined = list.join(QStringLiteral(", "));
    // A negative maxChars means no limit.
    if (maxChars < 0 || joined.size() <= maxChars)
        return joined;
    const QString dots = QStringLiteral("...");
    // With no room for text beside the dots, the dots themselves are cut: 2 gives "..".
    if (maxChars <= dots.size())
        return dots.left(maxChars);
    // The dots count towards the limit: "alpha, beta" at 8 becomes "alpha...".
    return joined.left(maxChars - dots.size()) + dots;
}

void detach(QString &text) {
    // A null string is skipped because the copy would turn it into an empty one that is no longer
    // null.
    if (!text.isNull())
        text = QString(text.constData(), text.size()); // a copy that owns its characters
}
