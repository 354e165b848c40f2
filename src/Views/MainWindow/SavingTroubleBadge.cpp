/*
 * Draws an orange pill that names which write is failing, the recovery copy or the settings. The
 * trouble object's changed signal, and the constructor once, run refresh, which sets text,
 * tooltip, size and visibility together; painting just reads the stored text. The began signal
 * goes another way, straight to the engine's notice.
 */
#include "Views/MainWindow/SavingTroubleBadge.h"

#include <QFontMetrics>
#include <QPainter>

#include "App/AppState/SavingTrouble.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

const QString SavingTroubleBadge::recoveryText = QStringLiteral("AUTOSAVE FAILED");
const QString SavingTroubleBadge::settingsText = QStringLiteral("SETTINGS NOT SAVED");

SavingTroubleBadge::SavingTroubleBadge(SavingTrouble& trouble, PlaybackEngine& engine, QWidget* parent)
    : QWidget(parent), trouble_(trouble)
{
    connect(&trouble_, &SavingTrouble::changed, this, &SavingTroubleBadge::refresh);
    connect(&trouble_, &SavingTrouble::began, this,
            [&engine](const QString& notice) { engine.setNotice(notice.toStdString()); });
    refresh();
}

QSize SavingTroubleBadge::sizeHint() const
{
    const QFontMetrics metrics(Font::badge());
    // An empty text is measured as settingsText, so the hidden badge keeps a usable width. The 8
    // leaves 4 pixels on each side.
    return {metrics.horizontalAdvance(text_.isEmpty() ? settingsText : text_) + 8, 24};
}

void SavingTroubleBadge::refresh()
{
    const auto& recovery = trouble_.recoveryFailure();
    const auto& settings = trouble_.settingsFailure();
    // With both failing, recovery takes the label; the tooltip still gives both reasons.
    text_ = recovery ? recoveryText : settings ? settingsText : QString();
    QStringList reasons;
    if (recovery)
        reasons << QString::fromStdString(SavingTrouble::recoveryNotice(*recovery));
    if (settings)
        reasons << QString::fromStdString(SavingTrouble::settingsNotice(*settings));
    setToolTip(reasons.join(QStringLiteral("\n\n")));
    setAccessibleName(text_);
    // Must follow the new text_, which sizeHint measures.
    setFixedSize(sizeHint());
    setVisible(!text_.isEmpty());
    update();
}

void SavingTroubleBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint::fillRounded(painter, QRectF(rect()), 6, SystemColor::orange());
    painter.setFont(Font::badge());
    painter.setPen(QColor(Qt::black));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace brevant
