#pragma once

#include <QByteArray>

namespace brevant {

// The browser remote: one page with its style and script inline, UTF-8. It loads nothing else
// and talks only over "/ws" of the server that sent it.
const QByteArray& webRemotePage();

} // namespace brevant
