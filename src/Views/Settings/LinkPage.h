/*
 * Declares the settings page for the instance link and the one-line transfer widget it shows
 * twice, once for the main role and once for the backup role. The page works on a LinkController
 * owned elsewhere and exposes its child widgets through plain pointer getters that hand over no
 * ownership. None of the pointer members has a default value, so the constructor must set them
 * before refresh() or a getter reads them.
 */
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "Views/Settings/SettingsWidgets.h"

namespace brevant {

class InspectorGroup;
class LinkController;
class PinControl;
class ReadoutRow;
class SettingsView;
class SwitchRow;

// The transfer state: a busy bar while packing or moving bytes, then its text.
class TransferLineView : public QWidget {
    Q_OBJECT
public:
    explicit TransferLineView(QWidget* parent = nullptr);
    // Takes the controller per call rather than keeping it, so the same view class serves both
    // roles.
    void showTransfer(LinkController& link);
    QProgressBar* spinner() const { return spinner_; }
    QLabel* text() const { return text_; }

private:
    QProgressBar* spinner_;
    QLabel* text_;
};

// The instance link: off, main (port, PIN, who follows, what is sent) or backup (which main,
// its PIN, the connection's health, the show's difference, triggers, and getting the show).
class LinkPage : public SettingsPage {
    Q_OBJECT
public:
    explicit LinkPage(SettingsView& view, LinkController& link, QWidget* parent = nullptr);

    void refresh() override;

    PickerRow* rolePicker() const { return role_; }
    QLabel* statusLine() const { return status_; }
    InspectorGroup* mainGroup() const { return mainGroup_; }
    InspectorGroup* followGroup() const { return followGroup_; }
    InspectorGroup* showGroup() const { return showGroup_; }
    FormField* portField() const { return port_; }
    // The PinControl displays a PIN and offers a new one; pinField() further down is the line edit
    // in which a PIN is typed.
    PinControl* pinControl() const { return pin_; }
    QLabel* followingLine() const { return following_; }
    TransferLineView* mainTransfer() const { return mainTransfer_; }
    PickerRow* mainPicker() const { return mainPicker_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* pinField() const { return mainPIN_; }
    ReadoutRow* roundTripRow() const { return roundTrip_; }
    QLabel* differenceLine() const { return difference_; }
    QLabel* missingCueLine() const { return missingCue_; }
    SwitchRow* triggersSwitch() const { return triggers_; }
    QPushButton* followAgainButton() const { return followAgain_; }
    TransferLineView* backupTransfer() const { return backupTransfer_; }
    QPushButton* openReceivedButton() const { return openReceived_; }
    QPushButton* pullButton() const { return pull_; }

private:
    // Held by reference, so the controller must outlive the page.
    LinkController& link_;
    PickerRow* role_;
    QLabel* status_;
    InspectorGroup* mainGroup_;
    FormField* port_;
    PinControl* pin_;
    QLabel* following_;
    TransferLineView* mainTransfer_;
    InspectorGroup* followGroup_;
    PickerRow* mainPicker_;
    QLineEdit* address_;
    QLineEdit* mainPIN_;
    ReadoutRow* roundTrip_;
    QLabel* difference_;
    QLabel* missingCue_;
    SwitchRow* triggers_;
    // The one widget here without a getter; followAgainButton() gives the button only.
    QWidget* followAgainLine_;
    QPushButton* followAgain_;
    InspectorGroup* showGroup_;
    TransferLineView* backupTransfer_;
    QPushButton* openReceived_;
    QPushButton* pull_;
};

} // namespace brevant
