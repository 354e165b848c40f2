/*
 * Shows the web remote's switch, port and PIN and, while the remote is enabled, a row with a
 * scannable code for each address it reports. RemotePage::refresh() is the centre: it runs at
 * construction, when the page is shown and when the controller emits changed, and passes the
 * current values down to the PIN control and the address rows. Rows are matched to addresses from
 * the previous refresh, so widgets are reused where possible. Each row hands its sign-in text to
 * its own code view, which encodes again only when needed.
 */
#include "Views/Settings/RemotePage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "App/Settings/NetworkPageText.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Kit/AppNumber.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
}

// Returns true when the text was encoded, even if that gave no image, and false when nothing had
// to be done. A non-empty text for which there is still no code is tried again on the next call,
// although it has not changed. Without an image the view hides itself.
bool QrCodeView::setText(const std::string& text)
{
    if (text == text_ && (hasCode() || text.empty()))
        return false;
    text_ = text;
    code_ = qrCode(text);
    setVisible(!code_.isNull());
    update();
    return true;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // White goes down first, whatever the theme, since it also forms the quiet zone around the
    // code.
    painter.fillRect(rect(), Qt::white);
    if (code_.isNull())
        return;
    // Whole device pixels per module keep every module the same size, so phones read it.
    const double ratio = devicePixelRatioF();
    // Sizes are worked out in device pixels and divided by the ratio only for drawing. If side
    // were 160, the ratio 1.5, the code 29 modules and the quiet zone 4, there would be 240 device
    // pixels, 240 / 37 gives 6 per module and 174 for the code. The origin is then 33 / 1.5 = 22
    // and the drawn size 174 / 1.5 = 116.
    const int devicePixels = static_cast<int>(std::floor(side * ratio));
    const int modules = code_.width() / qrPixelsPerModule;
    // The quiet zone is counted on both sides. The lower bound of 1 keeps the size from becoming
    // zero when there are more modules than device pixels.
    const int pixelsPerModule = std::max(1, devicePixels / (modules + 2 * quietModules));
    const int codePixels = modules * pixelsPerModule;
    // Rounded down before dividing, so the code starts on a whole device pixel; an odd remainder
    // leaves one more pixel at the right and bottom.
    const double origin = std::floor((devicePixels - codePixels) / 2.0) / ratio;
    // Smoothing would blur the module edges when the image is scaled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QRectF(origin, origin, codePixels / ratio, codePixels / ratio), code_);
}

RemoteAddressRow::RemoteAddressRow(QWidget* parent)
    : QWidget(parent), code_(new QrCodeView(this)),
      title_(makeLabel(QString(), Font::rowTitle(), Color::primaryLabel(), this)),
      address_(makeLabel(QString(), Font::readout(), Color::primaryLabel(), this)),
      explanation_(captionLabel(QString(), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(code_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(address_);
    texts->addWidget(explanation_);
    texts->addStretch(1);
    line->addLayout(texts, 1);
}

// Labels are written only when their text differs, because setting the text again would drop a
// selection the user is making to copy the address. The label shows url, while the code carries
// signIn.
void RemoteAddressRow::setContent(const RemoteAddress& address, const std::string& url, const std::string& signIn)
{
    const QString title = NetworkPageText::addressTitle(address);
    if (title_->text() != title)
        title_->setText(title);
    const QString text = QString::fromStdString(url);
    if (address_->text() != text)
        address_->setText(text);
    const QString explanation = NetworkPageText::addressExplanation(address);
    if (explanation_->text() != explanation)
        explanation_->setText(explanation);
    explanation_->setVisible(!explanation.isEmpty());
    code_->setText(signIn);
}

PinControl::PinControl(std::function<void()> regenerate, QWidget* parent)
    : QWidget(parent), pin_(makeLabel(QString(), Font::readoutLarge(), Color::primaryLabel(), this)),
      button_(settingsButton(QStringLiteral("New PIN"), this))
{
    pin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(pin_, 0, Qt::AlignVCenter);
    line->addWidget(button_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    // The callback must not be empty, since calling an empty std::function throws. The new PIN is
    // not shown from here but arrives through setPin().
    connect(button_, &QPushButton::clicked, this, [regenerate = std::move(regenerate)] { regenerate(); });
}

// Leaves an unchanged PIN alone so that a selection in it survives a refresh.
void PinControl::setPin(const std::string& pin)
{
    const QString text = QString::fromStdString(pin);
    if (pin_->text() != text)
        pin_->setText(text);
}

RemotePage::RemotePage(SettingsView&, WebRemoteController& remote, QWidget* parent)
    : SettingsPage(parent), remote_(remote)
{
    WebRemoteController* controller = &remote_;
    auto* group = new InspectorGroup(QStringLiteral("Web Remote"));
    enabled_ = new SwitchRow(QStringLiteral("Allow remote control from a browser"),
                             Binding<bool>([controller] { return controller->enabled(); },
                                           [controller](const bool& on) { controller->setEnabled(on); }));
    group->addRow(enabled_);
    // The direct connection switch is left out: Linux has nothing it could switch (the stored value stays).
    port_ =
        FormField::create(Binding<std::int64_t>([controller] { return controller->port(); },
                                                [controller](const std::int64_t& port) { controller->setPort(port); }),
                          AppNumber::integer, Metrics::fieldPort);
    port_->setAccessibleName(QStringLiteral("Remote Port"));
    group->addRow(new SettingsRow(QStringLiteral("Port"), std::nullopt, port_));
    // Only asks the controller for a new PIN; refresh() displays it once the controller emits
    // changed.
    pin_ = new PinControl([controller] { controller->regeneratePIN(); });
    group->addRow(new SettingsRow(QStringLiteral("PIN"), std::nullopt, pin_));
    status_ = captionLabel();
    group->addRow(status_);
    group->addRow(new SettingsCaption(NetworkPageText::remoteHint(), NetworkPageText::remoteHintHelp()));
    addGroup(group);

    addressGroup_ = new InspectorGroup(QStringLiteral("Address"));
    noAddress_ = captionLabel(NetworkPageText::noAddressText());
    addressGroup_->addRow(noAddress_);
    addressList_ = new QWidget;
    auto* list = new QVBoxLayout(addressList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    addressGroup_->addRow(addressList_);
    addGroup(addressGroup_);

    connect(&remote_, &WebRemoteController::changed, this, &RemotePage::refresh);
    refresh();
}

// Reads the addresses and status anew on showing, so the page does not rely on the changed signal
// alone.
void RemotePage::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    refresh();
}

void RemotePage::refresh()
{
    enabled_->refresh();
    port_->refresh();
    pin_->setPin(remote_.pin());
    const auto line = NetworkPageText::remoteStatus(remote_.problem(), remote_.enabled(), remote_.isListening(),
                                                    remote_.clientCount());
    status_->setVisible(line.has_value());
    if (line) {
        if (status_->text() != line->text)
            status_->setText(line->text);
        applyTone(status_, line->tone);
    }

    const bool on = remote_.enabled();
    addressGroup_->setVisible(on);
    // Leaves rows_ and addresses_ untouched while the remote is off, so the rows can be matched
    // again when it is switched back on.
    if (!on)
        return;
    std::vector<RemoteAddress> addresses = remote_.addresses();
    // Rows stay with their address; only added or removed ones are made or deleted.
    std::vector<RemoteAddressRow*> rows;
    rows.reserve(addresses.size());
    // Finds a row for each new address among the old ones. With old addresses A, B, C and new ones
    // C, A, D, the rows of C and A are reused, D gets a new row, and B's row stays behind in rows_
    // for removal.
    for (const RemoteAddress& address : addresses) {
        RemoteAddressRow* row = nullptr;
        for (std::size_t i = 0; i < addresses_.size(); ++i)
            if (rows_[i] && addresses_[i] == address) {
                // Emptying the slot marks the row as taken, so an address listed twice gets two
                // separate rows.
                row = std::exchange(rows_[i], nullptr);
                break;
            }
        if (!row)
            row = new RemoteAddressRow;
        rows.push_back(row);
    }
    for (RemoteAddressRow* gone : rows_)
        if (gone) {
            addressList_->layout()->removeWidget(gone);
            // Hidden at once because deleteLater() waits for the event loop.
            gone->hide();
            gone->deleteLater();
        }
    auto* list = static_cast<QVBoxLayout*>(addressList_->layout());
    // Kept rows are taken out of the layout and added again below, which puts them in the new
    // order. Adding also gives new rows their parent, addressList_, and thus an owner.
    for (RemoteAddressRow* row : rows)
        list->removeWidget(row);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        list->addWidget(rows[i]);
        // Must be compared before setContent(), which replaces the text. An unchanged sign-in text
        // does not raise codesMade_.
        const bool made = rows[i]->code()->text() != remote_.signInText(addresses[i]);
        rows[i]->setContent(addresses[i], remote_.url(addresses[i]), remote_.signInText(addresses[i]));
        codesMade_ += made ? 1 : 0;
    }
    // Both vectors are replaced together, as the next refresh relies on rows_[i] belonging to
    // addresses_[i].
    rows_ = std::move(rows);
    addresses_ = std::move(addresses);
    noAddress_->setVisible(rows_.empty());
    addressList_->setVisible(!rows_.empty());
}

} // namespace brevant
