#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace brevant {

// The release history, newest first, one card per release.
class ChangelogView : public QWidget {
    Q_OBJECT
public:
    explicit ChangelogView(QWidget* parent = nullptr);
};

// The application's icon, name, version and tagline, the acknowledgement of every library it
// links with its notice, and the texts of their licences.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);
    static constexpr int contentWidth = 440;
    // "Version 2.0.0 beta 6", or "Version dev build" without a version.
    static QString versionText();
    QComboBox* licencePicker() const { return licencePicker_; }
    QPlainTextEdit* licenceText() const { return licenceText_; }

private:
    QComboBox* licencePicker_ = nullptr;
    QPlainTextEdit* licenceText_ = nullptr;
};

// The About window's content size: the fitting width, and the fitting height but at most the
// screen's available height less 80 (820 without a screen).
QSize aboutContentSize(QSize fitting, std::optional<int> screenAvailableHeight);

// The first-steps guide: five chapters from a sidebar, a footer of actions.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> addAudio;
        std::function<void()> openShow;
        std::function<void()> getDemo;
        std::function<void()> openHelp;
        std::function<void()> dismiss;
    };

    WelcomeView(Actions actions, int chapter, QWidget* parent = nullptr);

    int chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int index);

    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* addAudioButton() const { return addAudio_; }
    QPushButton* helpButton() const { return help_; }
    QPushButton* demoButton() const { return demo_; }
    QPushButton* openShowButton() const { return openShow_; }
    // The titles of the items on the page shown, as shown.
    QStringList itemTitles() const;
    // The sidebar's chapter buttons, in chapter order.
    const QList<QAbstractButton*>& chapterButtons() const { return chapterButtons_; }
    QLabel* sidebarHeading() const { return heading_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildPage();

    Actions actions_;
    int chapterIndex_ = 0;
    QVBoxLayout* sidebar_ = nullptr;
    QList<QAbstractButton*> chapterButtons_;
    QLabel* heading_ = nullptr;
    QWidget* page_ = nullptr;
    QVBoxLayout* pageHolder_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* demo_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* openShow_ = nullptr;
    QPushButton* addAudio_ = nullptr;
};

} // namespace brevant
