#include "Views/QtPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace brevant {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QMessageBox::Icon iconFor(Prompter::Style style)
{
    switch (style) {
    case Prompter::Style::warning:
        return QMessageBox::Warning;
    case Prompter::Style::critical:
        return QMessageBox::Critical;
    case Prompter::Style::informational:
        break;
    }
    return QMessageBox::Information;
}

// Adds the buttons in order, the first the default; returns them to map the answer back.
// A destructive button (by position; -1 for none) is marked with its role. Escape and the window's
// close button answer with the last of the others after the first (Cancel, last by convention):
// Qt finds none by itself where two share that role, and the box then could not be dismissed.
std::vector<QPushButton*> addButtons(QMessageBox& box, const std::vector<std::string>& labels, int destructive = -1)
{
    std::vector<QPushButton*> buttons;
    QPushButton* dismiss = nullptr;
    const std::vector<std::string> shown = labels.empty() ? std::vector<std::string>{"OK"} : labels;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto role = destructive == static_cast<int>(i) ? QMessageBox::DestructiveRole
                          : i == 0                           ? QMessageBox::AcceptRole
                                                             : QMessageBox::RejectRole;
        buttons.push_back(box.addButton(text(shown[i]), role));
        if (role == QMessageBox::RejectRole)
            dismiss = buttons.back();
    }
    box.setDefaultButton(buttons[destructive == 0 && buttons.size() > 1 ? 1 : 0]);
    if (dismiss != nullptr)
        box.setEscapeButton(dismiss);
    return buttons;
}

int answerOf(const QMessageBox& box, const std::vector<QPushButton*>& buttons)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    return -1;
}

// "Name (*.a *.b)"; no filter without patterns.
QStringList filters(const std::string& name, const std::vector<std::string>& patterns)
{
    QStringList list;
    QString joined;
    for (const auto& pattern : patterns)
        joined += (joined.isEmpty() ? "" : " ") + text(pattern);
    if (!joined.isEmpty())
        list << QStringLiteral("%1 (%2)").arg(text(name), joined);
    return list;
}

// An open dialog whose Open button also takes a selected folder; double-clicking a folder still
// enters it.
class FileOrFolderDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.front()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

// A message too tall for the screen (a long list of names) keeps its first paragraph as the
// box's text and the rest in a scrolling field, so that the box and its buttons stay on screen.
void showMessageWithinScreen(QMessageBox& box, const QString& message)
{
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 600;
    const QFontMetrics metrics(box.font());
    const int height =
        metrics.boundingRect(QRect(0, 0, 420, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, message).height();
    const auto paragraph = message.indexOf(QStringLiteral("\n\n"));
    if (height <= available / 2 || paragraph < 0) {
        box.setInformativeText(message);
        return;
    }
    // Setting the text lays the box out anew: its layout is taken only after.
    box.setInformativeText(message.left(paragraph));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        box.setInformativeText(message);
        return;
    }
    auto* rest = new QPlainTextEdit(message.mid(paragraph + 2), &box);
    rest->setReadOnly(true);
    rest->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    rest->setFixedHeight(available * 2 / 5);
    rest->setMinimumWidth(metrics.averageCharWidth() * 48);
    // Below the texts, above the buttons: the buttons move down a row.
    auto* buttons = box.findChild<QDialogButtonBox*>();
    const int index = buttons ? grid->indexOf(buttons) : -1;
    if (index < 0) {
        grid->addWidget(rest, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        return;
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(buttons);
    grid->addWidget(rest, row, 1, 1, grid->columnCount() - 1);
    grid->addWidget(buttons, row + 1, column, rows, columns);
}

} // namespace

int QtPrompter::alert(const Alert& alert)
{
    return alertWithDestructiveButton(alert, -1);
}

int QtPrompter::alertWithDestructiveButton(const Alert& alert, int destructive)
{
    // A failure's words stay in the terminal or session log too, after the alert has gone.
    if (alert.style != Style::informational)
        std::fprintf(stderr, "Brevant: %s %s\n", alert.title.c_str(), alert.message.c_str());
    QMessageBox box(window_);
    box.setIcon(iconFor(alert.style));
    box.setText(text(alert.title));
    const auto buttons = addButtons(box, alert.buttons, destructive);
    showMessageWithinScreen(box, text(alert.message));
    box.exec();
    return answerOf(box, buttons);
}

Prompter::SecretAnswer QtPrompter::askSecret(const SecretQuestion& question)
{
    QMessageBox box(window_);
    box.setText(text(question.title));
    box.setInformativeText(text(question.message));
    auto* field = new QLineEdit(&box);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(text(question.placeholder));
    field->setFixedSize(120, 24);
    // Below the texts, above the buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addWidget(field, grid->rowCount() - 2, 1, 1, grid->columnCount() - 1);
    const auto buttons = addButtons(box, question.buttons);
    // The field takes the focus once the box is up, so the operator can type at once.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    box.exec();
    return {answerOf(box, buttons), field->text().toStdString()};
}

std::optional<std::filesystem::path> QtPrompter::chooseFileToOpen(const OpenPanel& panel)
{
    QFileDialog dialog(window_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters("Shows", panel.nameFilters));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<Prompter::SaveChoice> QtPrompter::chooseSaveLocation(const SavePanel& panel)
{
    QFileDialog dialog(window_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!panel.title.empty())
        dialog.setWindowTitle(text(panel.title));
    if (!panel.confirmButton.empty())
        dialog.setLabelText(QFileDialog::Accept, text(panel.confirmButton));
    dialog.setNameFilters(filters(panel.filterName, panel.nameFilters));
    dialog.setDefaultSuffix(text(panel.defaultSuffix));
    if (!panel.folder.empty())
        dialog.setDirectory(text(panel.folder.string()));
    dialog.selectFile(text(panel.suggestedName));
    if (!panel.canCreateFolders)
        dialog.setOption(QFileDialog::ReadOnly);

    // The message and the checkbox go below the dialog's own controls.
    QCheckBox* checkbox = nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* accessory = new QWidget(&dialog);
        auto* stack = new QVBoxLayout(accessory);
        stack->setContentsMargins(12, 8, 12, 8);
        stack->setAlignment(Qt::AlignLeft);
        if (!panel.message.empty())
            stack->addWidget(new QLabel(text(panel.message), accessory));
        if (panel.checkbox) {
            checkbox = new QCheckBox(text(panel.checkbox->label), accessory);
            checkbox->setChecked(panel.checkbox->checked);
            stack->addWidget(checkbox);
            auto* caption = new QLabel(text(panel.checkbox->caption), accessory);
            QFont small = caption->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            caption->setFont(small);
            caption->setForegroundRole(QPalette::PlaceholderText);
            stack->addWidget(caption);
        }
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveChoice{std::filesystem::path(dialog.selectedFiles().front().toStdString()),
                      checkbox != nullptr && checkbox->isChecked()};
}

std::vector<std::filesystem::path> QtPrompter::chooseItemsToOpen(const ItemsPanel& panel)
{
    std::unique_ptr<QFileDialog> dialog =
        panel.foldersToo ? std::make_unique<FileOrFolderDialog>(window_) : std::make_unique<QFileDialog>(window_);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(panel.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilters(filters(panel.filterName, panel.nameFilters));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && !panel.message.empty()) {
        auto* label = new QLabel(text(panel.message), dialog.get());
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    std::vector<std::filesystem::path> chosen;
    if (dialog->exec() != QDialog::Accepted)
        return chosen;
    for (const QString& file : dialog->selectedFiles())
        chosen.emplace_back(file.toStdString());
    return chosen;
}

void QtPrompter::runWhileBusy(const std::string& message, const std::function<void()>& work)
{
    QProgressDialog busy(text(message), QString(), 0, 0, window_);
    busy.setWindowModality(Qt::ApplicationModal);
    busy.setMinimumDuration(0);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    QEventLoop loop;
    std::exception_ptr failure;
    // A thread of its own: the shared pool may be busy with analysis for a long while.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    busy.show();
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void QtPrompter::beep()
{
    QApplication::beep();
}

} // namespace brevant
