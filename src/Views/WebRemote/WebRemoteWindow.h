#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "App/WebRemote/RemoteAddress.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brevant {

class EmptyStateView;
class WebRemoteController;

// The web remote window's content: the server's status, the PIN in large type and, for every
// address of this computer, a QR code that signs a phone in and the address to type. It only
// displays, following the controller live.
class WebRemoteView : public QWidget {
    Q_OBJECT

public:
    WebRemoteView(WebRemoteController& remote, std::function<void()> openSettings, QWidget* parent = nullptr);

    static QString statusText(const WebRemoteController& remote);
    static QString blockTitle(const RemoteAddress& address);
    static QString hintToolTip(bool directConnection);

    QLabel* statusLabel() const { return status_; }
    QLabel* pinLabel() const { return pin_; }
    EmptyStateView* placeholder() const { return placeholder_; }
    QWidget* content() const { return content_; }
    // The address blocks as shown, in order.
    const std::vector<RemoteAddress>& shownAddresses() const { return shown_; }
    QLabel* noAddressLabel() const { return noAddress_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* guessingLabel() const { return guessing_; }

    void refresh();

private:
    void rebuildBlocks(const std::vector<RemoteAddress>& addresses);

    WebRemoteController& remote_;
    std::function<void()> openSettings_;
    QStackedWidget* main_;
    EmptyStateView* placeholder_;
    QScrollArea* scroll_;
    QWidget* content_;
    QLabel* status_;
    QLabel* pin_;
    QLabel* noAddress_;
    QWidget* blocks_;
    QVBoxLayout* blocksLayout_;
    QLabel* hint_;
    QLabel* guessing_;
    std::vector<RemoteAddress> shown_;
    QString shownPin_;
    std::int64_t shownPort_ = -1;
};

namespace WebRemoteWindowController {

// Fronts the visible window, or makes a new one, centred.
QWidget* open(WebRemoteController& remote, std::function<void()> openSettings);
QWidget* window();

} // namespace WebRemoteWindowController

} // namespace brevant
