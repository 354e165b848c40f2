/*
 * Turns parts of the gathered Environment into findings about how the show relates to other
 * things: its key mappings, its backup package and the linked computer. Each of the three public
 * functions builds its own list and returns it, empty when there is nothing to report, and changes
 * neither the show nor the Environment. The package and link functions first leave early for
 * states in which a comparison makes no sense, then add findings that can stand side by side.
 * Small helpers fix the action attached to a finding, so a whole family leads the user to the same
 * place.
 */
#include <algorithm>

#include "App/ShowCheck/ShowCheckFamilies.h"
#include "App/ShowControl/KeyMapController.h"

namespace brevant::ShowCheck {

namespace {

// The switch has no default, so a compiler can warn when a ShowAction is added without a label. A
// value that matches no case gives an empty string, which would leave the clash text ending in "is
// mapped to ".
std::string actionLabel(ShowAction action)
{
    switch (action) {
    case ShowAction::previous:
        return "Previous Track";
    case ShowAction::playPause:
        return "Play / Pause";
    case ShowAction::stop:
        return "Stop";
    case ShowAction::next:
        return "Next Track";
    case ShowAction::go:
        return "GO";
    case ShowAction::panic:
        return "Panic";
    case ShowAction::sectionPrevious:
        return "Previous Section";
    case ShowAction::sectionNext:
        return "Next Section";
    case ShowAction::chase:
        return "Chase On / Off";
    }
    return {};
}

// Finding is filled by position. The two empty fields are where keyFindings puts a track id and a
// section id; a package finding concerns the whole show, so it has neither.
Finding packageFinding(Code code, Severity severity, std::string title, std::string detail)
{
    return Finding{
        code,        severity, std::move(title), std::move(detail), std::nullopt, Action{Fix::OpenBackupPackage{}},
        std::nullopt};
}

// Same shape as packageFinding, but its action opens the Link page of the settings.
Finding linkFinding(Code code, Severity severity, std::string title, std::string detail)
{
    return Finding{
        code,        severity, std::move(title), std::move(detail), std::nullopt, Action{Fix::OpenSettings{"Link"}},
        std::nullopt};
}

// For example 1 gives "1 file" and 3 gives "3 files". The callers test for an empty list first, so
// "0 files" does not come up.
std::string fileCount(std::size_t count)
{
    return count == 1 ? std::string("1 file") : decimal(static_cast<std::int64_t>(count)) + " files";
}

} // namespace

// Builds a table of cue keys from the show, lets KeyClash compare it with the sections and the
// action mappings, then words each clash it can still resolve to a track and a section.
std::vector<Finding> keyFindings(const Show& show, const Environment& env)
{
    std::map<Uuid, KeyStroke> cueKeys;
    for (const auto& [idText, token] : show.keyMappings) {
        // Mappings are stored as text. An id that does not parse or a token that cannot be
        // normalized is skipped, so one bad entry does not stop the others from being checked.
        const auto id = Uuid::parse(idText);
        if (!id)
            continue;
        const auto normal = KeyStroke::normalizedToken(token);
        if (!normal)
            continue;
        // Two id texts that parse to the same Uuid share one entry, and the one visited later
        // wins.
        cueKeys.insert_or_assign(*id, KeyStroke(*normal));
    }
    std::vector<Finding> found;
    for (const auto& clash : KeyClash::all(show, cueKeys, env.keyActionMappings)) {
        // The clash carries ids only, so track and section are looked up again; a clash whose
        // track or section is not found is dropped, which keeps the pointer and the iterator valid
        // below.
        const Track* track = show.tracks.find(clash.trackID);
        if (!track)
            continue;
        const auto section = std::find_if(track->sections.begin(), track->sections.end(),
                                          [&](const Section& s) { return s.id == clash.sectionID; });
        if (section == track->sections.end())
            continue;
        std::string other;
        switch (clash.other.kind) {
        // This continue belongs to the for loop, not the switch: a clash between two sections
        // gives no finding here.
        case KeyMapTarget::Kind::section:
            continue;
        case KeyMapTarget::Kind::action:
            other = "is mapped to " + actionLabel(clash.other.action);
            break;
        case KeyMapTarget::Kind::cue: {
            // The mapping can name a cue that the show does not hold; it is then shown as "?"
            // instead of dereferencing null.
            const Track* cue = show.tracks.find(clash.other.cueID);
            other = "fires the cue \u201C" + (cue ? cue->displayName() : std::string("?")) + "\u201D";
            break;
        }
        }
        const std::string label = clash.key.label();
        // An unnamed section still has to read well in the sentence: "jumps to a section of this
        // cue", against a quoted name otherwise.
        const std::string sectionText =
            section->name.empty() ? std::string("a section") : "\u201C" + section->name + "\u201D";
        // The track id goes both into the finding and into its action, which selects that track.
        // The section id at the end tells apart clashes in different sections of one track.
        found.push_back(
            Finding{Code::sectionKeyClash, Severity::info, "Key " + label + " does two things: " + track->displayName(),
                    "The key " + label + " jumps to " + sectionText + " of this cue and also " + other
                        + ". While this cue plays in Show mode the key jumps to the section; everywhere else "
                          "it does the other. Give one of them another key if that isn't what you meant.",
                    track->id, Action{Fix::SelectTrack{track->id}}, section->id.toString()});
    }
    return found;
}

// No package, a check still running and a failed check each end the function early, because only a
// finished check has a report to read. After that the groups are independent, so one report can
// give several findings.
std::vector<Finding> packageFindings(const Environment& env)
{
    std::vector<Finding> found;
    if (!env.package)
        return found;
    const auto& check = *env.package;
    // Only a progress note is given here; the result appears when the show check is run again
    // after the comparison ends.
    if (check.isChecking()) {
        const auto count = check.fileCount();
        found.push_back(packageFinding(Code::packageChecking, Severity::info,
                                       "Checking the show against its backup package",
                                       "Comparing " + decimal(count) + " file" + (count == 1 ? "" : "s")
                                           + " with the checksums the main computer wrote. Run Show Check again in a "
                                             "moment for the result."));
        return found;
    }
    if (check.isFailed()) {
        found.push_back(packageFinding(Code::packageCheckFailed, Severity::warning,
                                       "The backup package could not be checked", check.message()));
        return found;
    }
    // A check that is neither running nor failed may still have no report, and then nothing is
    // said.
    const BackupPackage::Report* report = check.report();
    if (!report)
        return found;
    using BackupPackage::IssueKind;
    // The second argument separates the renders from the other files: the lists taken with false
    // feed the file findings, those taken with true feed the one about renders.
    const auto missing = report->issuesOf(IssueKind::missing, false);
    const auto changed = report->issuesOf(IssueKind::changed, false);
    const auto added = report->issuesOf(IssueKind::unexpected, false);
    // Not const, because the changed renders are appended: missing and changed ones are reported
    // together, missing first. With 2 missing and 1 changed the title counts 3.
    auto renders = report->issuesOf(IssueKind::missing, true);
    const auto changedRenders = report->issuesOf(IssueKind::changed, true);
    renders.insert(renders.end(), changedRenders.begin(), changedRenders.end());

    // The title counts all missing files, while the detail passes a limit of 5 to paths. Missing
    // and changed files are errors because playback depends on them; added files and renders below
    // are only information.
    if (!missing.empty()) {
        const bool one = missing.size() == 1;
        found.push_back(packageFinding(Code::packageFilesMissing, Severity::error,
                                       fileCount(missing.size()) + " missing from the backup package",
                                       std::string(one ? "This file was packaged on the main computer but is not here: "
                                                       : "These files were packaged on the main computer but are not "
                                                         "here: ")
                                           + paths(missing, 5) + ". Copy the package again, or relink the cues."));
    }
    // Both noun and verb follow the count: "1 file differs from the backup package", "3 files
    // differ from the backup package".
    if (!changed.empty()) {
        const bool one = changed.size() == 1;
        found.push_back(
            packageFinding(Code::packageFilesChanged, Severity::error,
                           fileCount(changed.size()) + " " + (one ? "differs" : "differ") + " from the backup package",
                           std::string(one ? "This file is not the one" : "These files are not the ones")
                               + " the main computer packaged (the checksum differs), so this computer may "
                                 "not play what the main one does: "
                               + paths(changed, 5)
                               + ". A copy that broke on the way does this too \u2014 copy the package "
                                 "again."));
    }
    // Searches the full issue list instead of one kind, as the show file has its own wording. Only
    // the first match is used, so there is at most one finding about it.
    const auto show = std::find_if(report->issues.begin(), report->issues.end(),
                                   [](const BackupPackage::Issue& issue) { return issue.isShow; });
    if (show != report->issues.end()) {
        // Only a missing show file gets its own text; every other kind is worded as a change. Both
        // share one code and are warnings.
        if (show->kind == IssueKind::missing)
            found.push_back(packageFinding(Code::packageShowChanged, Severity::warning,
                                           "The packaged show file is gone",
                                           "\u201C" + show->path
                                               + "\u201D is not in this folder any more, so this computer may not be "
                                                 "running the show the main one is."));
        else
            found.push_back(packageFinding(
                Code::packageShowChanged, Severity::warning, "The show was changed after it was packaged",
                "\u201C" + show->path
                    + "\u201D is not the file the main computer packaged \u2014 it was saved "
                      "here, or edited there and copied without a new package. Make a new "
                      "package on the main computer if both should be the same."));
    }
    if (!added.empty()) {
        const bool one = added.size() == 1;
        found.push_back(packageFinding(Code::packageFilesAdded, Severity::info,
                                       fileCount(added.size()) + " added since the show was packaged",
                                       std::string(one ? "This file is" : "These files are")
                                           + " in the Media folder but not in the package: " + paths(added, 5) + "."));
    }
    // Information only, since the program makes these files again from the show.
    if (!renders.empty()) {
        const bool one = renders.size() == 1;
        found.push_back(packageFinding(
            Code::packageRendersDiffer, Severity::info,
            one ? std::string("1 click or guide render differs from the package")
                : decimal(static_cast<std::int64_t>(renders.size()))
                      + " click or guide renders differ from the package",
            "Brevant renders these again from the show, so they play the same: " + paths(renders, 5) + "."));
    }
    return found;
}

// The role decides first: off and main return from inside the first switch, so the status switch
// and the show comparison below run for a backup alone.
std::vector<Finding> linkFindings(const Environment& env)
{
    using Kind = LinkController::Status::Kind;
    std::vector<Finding> found;
    const auto& status = env.linkStatus;
    switch (env.linkRole) {
    case LinkController::Role::off:
        return found;
    case LinkController::Role::main:
        // A main with at least one backup signed in gives no finding, and neither does any state
        // other than listening or problem.
        if (status.kind == Kind::listening && status.backups == 0)
            found.push_back(linkFinding(Code::linkNoBackup, Severity::info, "No backup is following this computer",
                                        "This computer is a Brevant Link main, but no backup has signed in. On the "
                                        "backup computer, choose Backup under Settings \u2192 Link and pick this "
                                        "computer."));
        else if (status.kind == Kind::problem)
            found.push_back(
                linkFinding(Code::linkProblem, Severity::warning, "Brevant Link is not listening", status.text));
        return found;
    case LinkController::Role::backup:
        break;
    }
    // status.text changes its role with the kind: for denied it is the whole detail, while for
    // suspended, mainLost and ready it is placed in the title as the name of the main.
    switch (status.kind) {
    case Kind::denied:
        found.push_back(linkFinding(Code::linkDenied, Severity::error, "The main refused this backup", status.text));
        break;
    case Kind::suspended:
        found.push_back(linkFinding(Code::linkSuspended, Severity::info, "Stood back from " + status.text,
                                    "Escape, Stop or Panic on this computer stood it back from the main until the "
                                    "main stops. Click the LINK chip to follow again now."));
        break;
    // An error, as this computer now carries the show alone. Once the main is back the kind is
    // ready, which is a warning, because following again is left to the user.
    case Kind::mainLost:
        found.push_back(linkFinding(Code::linkMainLost, Severity::error,
                                    status.text + " was lost \u2014 this computer plays on its own",
                                    "The main stopped answering while this computer followed it. This computer "
                                    "carries the show now; when the main is back, follow it again from the LINK chip "
                                    "or Settings \u2192 Link."));
        break;
    case Kind::ready:
        found.push_back(linkFinding(Code::linkNotFollowing, Severity::warning,
                                    status.text + " is back, but this computer is not following it",
                                    "The main came back while this computer played on its own. Follow it again from "
                                    "the LINK chip or Settings \u2192 Link when the moment is right."));
        break;
    // Three stages before a connection share one warning, since in each of them nothing follows
    // the main yet.
    case Kind::searching:
    case Kind::needsPIN:
    case Kind::connecting:
        found.push_back(linkFinding(Code::linkNotConnected, Severity::warning,
                                    "This backup is not connected to its main",
                                    "Nothing follows the main until it is reached. Check that both computers are on "
                                    "the same network and the main is set to Main under Settings \u2192 Link."));
        break;
    // These kinds add nothing for a backup. They are listed instead of using a default, so a
    // compiler can point out a new kind that is not handled.
    case Kind::off:
    case Kind::listening:
    case Kind::problem:
    case Kind::following:
        break;
    }
    // Independent of the status above, so a backup that is following normally can still be told
    // that its show differs.
    if (const auto& difference = env.linkShowDifference) {
        std::vector<std::string> parts;
        if (!difference->missing.empty())
            parts.push_back("missing here: " + names(difference->missing, 5));
        if (!difference->changed.empty())
            parts.push_back("different here: " + names(difference->changed, 5));
        if (!difference->mixChanged.empty())
            parts.push_back("levels, fades or triggers differ here: " + names(difference->mixChanged, 5));
        // A difference may be present with all three lists empty; that counts as no difference.
        if (!parts.empty()) {
            std::string joined;
            // The separator goes before every part but the first, for example "missing here: A;
            // different here: B".
            for (std::size_t i = 0; i < parts.size(); ++i)
                joined += (i > 0 ? "; " : "") + parts[i];
            // Missing or changed cues make it a different show; if only levels, fades or triggers
            // differ, the title speaks of the mix.
            const bool showDiffers = !difference->missing.empty() || !difference->changed.empty();
            // Missing cues alone raise this to an error. With 0 missing and 2 changed it is a
            // warning under the show title; with only mixChanged filled it is a warning under the
            // mix title.
            found.push_back(linkFinding(
                Code::linkShowDiffers, difference->missing.empty() ? Severity::warning : Severity::error,
                showDiffers ? "This computer's show is not the main's" : "This computer's mix is not the main's",
                "A backup follows its main cue by cue, so it needs the same show \u2014 " + joined
                    + ". Get the show from the main under Settings \u2192 Link, or open a "
                      "backup package of it."));
        }
    }
    return found;
}

} // namespace brevant::ShowCheck
