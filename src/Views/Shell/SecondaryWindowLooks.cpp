/*
 * Holds one fixed table that gives each secondary window its title, content size, background and
 * whether it can be resized. The table is built on the first call and then shared by later calls.
 */
#include "Views/Shell/SecondaryWindowLooks.h"

#include <map>

#include "Views/Theme/Theme.h"

namespace brevant {

// Returns a reference into the static table, so it stays valid until the program's statics are
// destroyed and callers need no copy.
const WindowLook& secondaryWindowLook(SecondaryWindow window)
{
    // Filled once, on the first call, so the theme colours are read at that moment and kept for
    // the rest of the run.
    static const std::map<SecondaryWindow, WindowLook> looks = {
        {SecondaryWindow::changelog,
         {QStringLiteral("What's New in Brevant"), {520, 640}, Color::appBackground(), false}},
        {SecondaryWindow::welcome, {QStringLiteral("Welcome to Brevant"), {780, 560}, Color::appPanel(), false}},
        {SecondaryWindow::about, {QStringLiteral("About Brevant"), {}, Color::appBackground(), false}},
        {SecondaryWindow::toolbox, {QStringLiteral("Brevant Toolbox"), {480, 580}, Color::appBackground(), true}},
        {SecondaryWindow::showCheck, {QStringLiteral("Show Check"), {520, 560}, Color::appBar(), true}},
        {SecondaryWindow::settings, {QStringLiteral("Settings"), {680, 560}, Color::appBackground(), false}},
        {SecondaryWindow::help, {QStringLiteral("Brevant Help"), {900, 680}, Color::appBackground(), true}},
        {SecondaryWindow::audioMatrix, {QStringLiteral("Routing"), {860, 520}, Color::appBar(), true}},
        {SecondaryWindow::loudness, {QStringLiteral("Match Levels"), {620, 520}, Color::appBar(), true}},
        {SecondaryWindow::backupPackage, {QStringLiteral("Backup Package"), {520, 440}, Color::appBackground(), true}},
        {SecondaryWindow::cueSheet, {QStringLiteral("Cue Sheet"), {880, 760}, Color::appBackground(), true}},
        {SecondaryWindow::webRemote, {QStringLiteral("Web Remote"), {420, 520}, Color::appBackground(), true}},
        {SecondaryWindow::stageConfig,
         {QStringLiteral("Stage Display Settings"), {540, 716}, Color::appBackground(), true}},
        {SecondaryWindow::stageDisplay, {QStringLiteral("Stage Display"), {900, 560}, QColor(Qt::black), true}},
    };
    // at() throws std::out_of_range for a value without a row, so a new SecondaryWindow enumerator
    // needs its row here as well.
    return looks.at(window);
}

} // namespace brevant
