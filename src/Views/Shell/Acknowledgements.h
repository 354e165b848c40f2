#pragma once

#include <QString>
#include <vector>

namespace brevant {

// A library Brevant links and ships with, as the About window acknowledges it.
struct Acknowledgement {
    QString name;
    // One sentence: what Brevant uses it for and under which licence.
    QString sentence;
    // Its copyright lines and licence notice.
    QString notice;
    // The full text of its licence, by title; none when the notice holds the whole licence.
    QString licence;
    // The shared objects Brevant loads of it ("libjack.so.0").
    std::vector<QString> sharedObjects;
};

const std::vector<Acknowledgement>& acknowledgements();

// A licence text shipped with the program.
struct LicenceText {
    QString title;
    QString resource; // ":/licenses/..."
};
const std::vector<LicenceText>& licenceTexts();
// The text of a licence named by title; empty when there is none.
QString licenceText(const QString& title);

} // namespace brevant
