#pragma once

#include <QWidget>

namespace brevant {

class PlaybackEngine;
class SavingTrouble;

// In the header while the recovery copy or the settings cannot be written: the operator learns
// once, by a notice, that crash protection or the settings stopped and why, and the badge stays
// (its tooltip gives the reason) until a write succeeds again. Hidden otherwise.
class SavingTroubleBadge : public QWidget {
    Q_OBJECT
public:
    static const QString recoveryText;
    static const QString settingsText;
    SavingTroubleBadge(SavingTrouble& trouble, PlaybackEngine& engine, QWidget* parent = nullptr);
    // The text drawn; empty while hidden.
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SavingTrouble& trouble_;
    QString text_;
};

} // namespace brevant
