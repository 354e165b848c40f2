#pragma once

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "App/WebRemote/RemoteAddress.h"
#include "Views/Settings/SettingsWidgets.h"

namespace brevant {

class InspectorGroup;
class SettingsView;
class SwitchRow;
class WebRemoteController;

// A QR code drawn 96 × 96 on white, modules sharp and whole, with at least the four-module
// quiet zone scanners need.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 96;
    static constexpr int quietModules = 4;

    explicit QrCodeView(QWidget* parent = nullptr);
    // Makes a new code only when the text changed; true when one was made.
    bool setText(const std::string& text);
    const std::string& text() const { return text_; }
    bool hasCode() const { return !code_.isNull(); }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
    QImage code_;
};

// One reachable address: its code, title, address text and explanation.
class RemoteAddressRow : public QWidget {
    Q_OBJECT
public:
    explicit RemoteAddressRow(QWidget* parent = nullptr);
    void setContent(const RemoteAddress& address, const std::string& url, const std::string& signIn);

    QrCodeView* code() const { return code_; }
    QLabel* title() const { return title_; }
    QLabel* address() const { return address_; }
    QLabel* explanation() const { return explanation_; }

private:
    QrCodeView* code_;
    QLabel* title_;
    QLabel* address_;
    QLabel* explanation_;
};

// The port field and the PIN row of a network service (the web remote and the link's main).
class PinControl : public QWidget {
    Q_OBJECT
public:
    explicit PinControl(std::function<void()> regenerate, QWidget* parent = nullptr);
    void setPin(const std::string& pin);
    QLabel* pin() const { return pin_; }
    QPushButton* newPinButton() const { return button_; }

private:
    QLabel* pin_;
    QPushButton* button_;
};

// The browser remote: on/off, port, PIN, its state, and every address with a sign-in code.
class RemotePage : public SettingsPage {
    Q_OBJECT
public:
    explicit RemotePage(SettingsView& view, WebRemoteController& remote, QWidget* parent = nullptr);

    void refresh() override;

    SwitchRow* enabledSwitch() const { return enabled_; }
    FormField* portField() const { return port_; }
    PinControl* pinControl() const { return pin_; }
    QLabel* statusLine() const { return status_; }
    InspectorGroup* addressGroup() const { return addressGroup_; }
    QLabel* noAddressText() const { return noAddress_; }
    const std::vector<RemoteAddressRow*>& addressRows() const { return rows_; }
    // How many codes were made since the page was built.
    int codesMade() const { return codesMade_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    WebRemoteController& remote_;
    SwitchRow* enabled_;
    FormField* port_;
    PinControl* pin_;
    QLabel* status_;
    InspectorGroup* addressGroup_;
    QLabel* noAddress_;
    QWidget* addressList_;
    std::vector<RemoteAddress> addresses_;
    std::vector<RemoteAddressRow*> rows_;
    int codesMade_ = 0;
};

} // namespace brevant
