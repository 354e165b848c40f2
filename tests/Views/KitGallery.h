#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

namespace brevant {

// A test-only window showing every piece of the interface kit, for a person to look at.
inline constexpr QSize kitGallerySize{1000, 720};
std::unique_ptr<QWidget> makeKitGallery();

} // namespace brevant
