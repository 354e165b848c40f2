/*
 * Adapts the stored values of timeline items to the types the form rows edit, and looks items up
 * by id. The binding helpers convert on every get and set and cache nothing, so a row that
 * refreshes sees the current value.
 */
#pragma once

// Small pieces the timeline item forms share.

#include <QString>
#include <QVariant>
#include <algorithm>
#include <string>
#include <vector>

#include "App/Support/Binding.h"
#include "Models/Cue/Track.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/ItemForms/ItemFormLogic.h"

namespace brevant::itemforms {

inline Binding<QString> textBinding(Binding<std::string> text)
{
    return Binding<QString>([text] { return QString::fromStdString(text.get()); },
                            [text](const QString& value) { text.set(value.toStdString()); });
}

// The enum travels as its int value, which must match the tags of the menu items. A tag that is no
// number becomes 0, the enumerator with that value.
template <typename Enum>
Binding<QVariant> enumBinding(Binding<Enum> value)
{
    return Binding<QVariant>([value] { return QVariant(static_cast<int>(value.get())); },
                             [value](const QVariant& tag) { value.set(static_cast<Enum>(tag.toInt())); });
}

using editHints::hinted;

// The item with `id` in `items`, or a blank one (the form of a deleted item shows it).
template <typename Item>
Item findItem(const std::vector<Item>& items, const Uuid& id)
{
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    return it != items.end() ? *it : Item{};
}

inline bool sameItems(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b)
{
    // The four-iterator form makes lists of different length unequal without reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MenuItem& x, const MenuItem& y) { return x.label == y.label && x.tag == y.tag; });
}

} // namespace brevant::itemforms
