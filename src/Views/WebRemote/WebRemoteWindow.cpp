/*
 * Shows the state of the web remote in a window: a placeholder while it is off, otherwise the
 * status, the PIN and one block per network address with a QR code and URL. The constructor builds
 * the fixed frame once, and the controller's changed signal then drives refresh(), which pulls the
 * current values from the controller. Address blocks are costlier and are rebuilt only when the
 * addresses, PIN or port differ from those last drawn. The window itself sits in one static holder
 * that open() and window() share.
 */
#include "Views/WebRemote/WebRemoteWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "App/WebRemote/WebRemoteController.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// A QR code drawn with sharp modules on white, with a margin and rounded corners.
class QrView final : public QWidget {
public:
    QrView(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image))
    {
        // The fixed size is 200 + 2 * 8 = 216 pixels square, so the layout can't stretch the code.
        setFixedSize(side + 2 * margin, side + 2 * margin);
        setObjectName(QStringLiteral("WebRemoteQr"));
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(card, Qt::white);
        // Smoothing goes off after the card is filled and before the image is scaled to 200
        // pixels, since interpolation would blur the edges between dark and light modules.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(margin, margin, side, side), image_);
    }

private:
    static constexpr int side = 200;
    // The margin is wider than the card's corner radius of 6, so the rounding can't cut into the
    // code, and it leaves a light border around it for scanners.
    static constexpr int margin = 8;
    QImage image_;
};

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Font::caption());
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondaryLabel());
    label->setPalette(palette);
    return label;
}

// Works on a copy of the label's palette and sets it back, so the other colour roles stay as they
// were. Safe to repeat, as refresh() does for the status label.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The holder is made on first use and lives until the program ends, so open() and window() see the
// same one.
WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

} // namespace

// Keeps a reference to the controller, which must outlive the view. The page order in the stack
// matters: refresh() picks the placeholder as index 0 and the scrolling content as index 1.
WebRemoteView::WebRemoteView(WebRemoteController& remote, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), remote_(remote), openSettings_(std::move(openSettings))
{
    setMinimumSize(360, 360);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    main_ = new QStackedWidget(this);
    placeholder_ = new EmptyStateView(
        QStringLiteral("Web remote is off"),
        QStringLiteral(
            "Switch it on in Settings → Remote to control Brevant from a phone or tablet on the same network."),
        QStringLiteral("iphone.slash"));
    auto* placeholderBox = new QWidget;
    auto* placeholderLayout = new QVBoxLayout(placeholderBox);
    placeholderLayout->setContentsMargins(16, 16, 16, 16);
    placeholderLayout->addWidget(placeholder_);
    main_->addWidget(placeholderBox);

    scroll_ = new QScrollArea;
    // The content follows the width of the viewport, so with the horizontal bar off the captions
    // wrap instead of running out of sight.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("WebRemoteContent"));
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(16);

    auto* header = new QHBoxLayout;
    status_ = captionLabel({}, content_);
    status_->setObjectName(QStringLiteral("WebRemoteStatus"));
    // The stretch of 1 gives the status the spare width and pushes the PIN to the right edge;
    // baseline alignment lines up the differing font sizes.
    header->addWidget(status_, 1, Qt::AlignBaseline);
    auto* pinCaption = new QLabel(QStringLiteral("PIN"), content_);
    setTextColour(pinCaption, Color::secondaryLabel());
    header->addWidget(pinCaption, 0, Qt::AlignBaseline);
    pin_ = new QLabel(content_);
    pin_->setObjectName(QStringLiteral("WebRemotePin"));
    pin_->setFont(Font::readoutLarge());
    pin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(pin_, 0, Qt::AlignBaseline);
    content->addLayout(header);
    guessing_ = captionLabel(QString::fromUtf8(WebRemoteController::guessingText()), content_);
    guessing_->setObjectName(QStringLiteral("WebRemoteGuessing"));
    setTextColour(guessing_, Color::warning());
    content->addWidget(guessing_);

    noAddress_ =
        captionLabel(QStringLiteral("This computer has no network address. Connect it to the show network."), content_);
    content->addWidget(noAddress_);
    // The address blocks have a container and layout of their own, so rebuildBlocks() can empty it
    // without touching the labels around it.
    blocks_ = new QWidget(content_);
    blocksLayout_ = new QVBoxLayout(blocks_);
    blocksLayout_->setContentsMargins(0, 0, 0, 0);
    blocksLayout_->setSpacing(16);
    content->addWidget(blocks_);

    hint_ = captionLabel(QStringLiteral("Scan a code, or open the address and enter the PIN."), content_);
    content->addWidget(hint_);
    content->addStretch(1);
    scroll_->setWidget(content_);
    main_->addWidget(scroll_);
    root->addWidget(main_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The ARGB form of the name keeps the alpha of the hairline colour, which the plain RGB form
    // would drop.
    divider->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(Color::hairline().name(QColor::HexArgb)));
    root->addWidget(divider);

    auto* footer = new QWidget(this);
    // A plain child widget doesn't paint its palette's window colour unless it fills its
    // background.
    footer->setAutoFillBackground(true);
    QPalette footerPalette = footer->palette();
    footerPalette.setColor(QPalette::Window, Color::appBar());
    footer->setPalette(footerPalette);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 12, 12, 12);
    footerLayout->addStretch(1);
    auto* settingsButton = new QPushButton(QStringLiteral("Remote Settings…"), footer);
    settingsButton->setObjectName(QStringLiteral("WebRemoteSettingsButton"));
    connect(settingsButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a callback the button does nothing.
        if (openSettings_)
            openSettings_();
    });
    footerLayout->addWidget(settingsButton);
    root->addWidget(footer);

    connect(&remote_, &WebRemoteController::changed, this, &WebRemoteView::refresh);
    // The first fill must come last, because refresh() uses the labels and pages made above.
    refresh();
}

// A problem wins over the listening state, so an error isn't hidden behind "Starting…". One client
// gives "1 device connected.", while 0 or 2 give "devices".
QString WebRemoteView::statusText(const WebRemoteController& remote)
{
    if (remote.problem())
        return QString::fromStdString(*remote.problem());
    if (!remote.isListening())
        return QStringLiteral("Starting…");
    const auto n = remote.clientCount();
    return QStringLiteral("Listening — %1 device%2 connected.").arg(n).arg(n == 1 ? "" : "s");
}

QString WebRemoteView::blockTitle(const RemoteAddress& address)
{
    switch (address.kind) {
    case RemoteAddress::Kind::selfAssigned:
        return QStringLiteral("Self-assigned · ") + QString::fromStdString(address.name);
    case RemoteAddress::Kind::sharing:
        return QStringLiteral("Internet Sharing");
    default:
        return QString::fromStdString(address.name);
    }
}

QString WebRemoteView::hintToolTip(bool)
{
    // The direct-connection option has no effect here, so nothing is promised for it.
    return QStringLiteral("Scan the code for the network the phone or tablet is on — it signs in by itself. "
                          "Typing the address instead asks for the PIN.");
}

// Runs on every change signal, so the cheap labels are simply set again each time. While the
// remote is off it stops before the addresses, leaving the old blocks on the hidden page; the
// comparison catches up once it is on again.
void WebRemoteView::refresh()
{
    main_->setCurrentIndex(remote_.enabled() ? 1 : 0);
    status_->setText(statusText(remote_));
    setTextColour(status_, remote_.problem() ? Color::warning() : Color::secondaryLabel());
    pin_->setText(QString::fromStdString(remote_.pin()));
    guessing_->setVisible(remote_.pinGuessing());
    hint_->setToolTip(hintToolTip(remote_.directConnection()));
    if (!remote_.enabled())
        return;
    const auto addresses = remote_.addresses();
    const QString pin = QString::fromStdString(remote_.pin());
    // A change that only moves the client count leaves the blocks alone, so a selected URL stays
    // selected. The vectors compare in order, so the same addresses in another order also cause a
    // rebuild.
    if (addresses != shown_ || pin != shownPin_ || remote_.port() != shownPort_)
        rebuildBlocks(addresses);
    noAddress_->setVisible(addresses.empty());
}

void WebRemoteView::rebuildBlocks(const std::vector<RemoteAddress>& addresses)
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget goes through deleteLater(), which waits for the event loop, and the loop ends when
    // the empty layout returns null.
    while (QLayoutItem* item = blocksLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const auto& address : addresses) {
        auto* block = new QWidget(blocks_);
        block->setObjectName(QStringLiteral("WebRemoteAddress"));
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* title = new QLabel(blockTitle(address), block);
        title->setObjectName(QStringLiteral("WebRemoteAddressTitle"));
        QFont headline = font();
        headline.setBold(true);
        title->setFont(headline);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        const QImage code = qrCode(remote_.signInText(address));
        // Without a code image the block still shows its title and URL, so the address can be
        // typed by hand.
        if (!code.isNull())
            layout->addWidget(new QrView(code, block), 0, Qt::AlignHCenter);
        auto* url = new QLabel(QString::fromStdString(remote_.url(address)), block);
        url->setObjectName(QStringLiteral("WebRemoteAddressURL"));
        url->setFont(Font::readout());
        url->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(url, 0, Qt::AlignHCenter);
        QString note;
        if (address.kind == RemoteAddress::Kind::sharing)
            note = QStringLiteral("For a device joined to this computer's Internet Sharing.");
        else if (address.kind == RemoteAddress::Kind::selfAssigned)
            note = QStringLiteral("Only for a device connected straight to this computer, with no router — by cable, "
                                  "for example.");
        if (!note.isEmpty()) {
            auto* label = captionLabel(note, block);
            label->setAlignment(Qt::AlignHCenter);
            layout->addWidget(label);
        }
        blocksLayout_->addWidget(block);
    }
    // Records what the blocks now show, for the comparison in refresh(). Leaving one of the three
    // out would cause needless rebuilds or miss a change.
    shown_ = addresses;
    shownPin_ = QString::fromStdString(remote_.pin());
    shownPort_ = remote_.port();
}

namespace WebRemoteWindowController {

QWidget* open(WebRemoteController& remote, std::function<void()> openSettings)
{
    WindowLook look;
    look.title = QStringLiteral("Web Remote");
    look.contentSize = QSize(420, 520);
    look.background = Color::appBackground();
    look.resizable = true;
    // The controller is captured by reference and must outlive the window. The callback is copied
    // into the view, not moved, so the function can build another view later.
    return holder().open(look, [&remote, settings = std::move(openSettings)]() -> QWidget* {
        return new WebRemoteView(remote, settings);
    });
}

QWidget* window()
{
    return holder().window();
}

} // namespace WebRemoteWindowController

} // namespace brevant
