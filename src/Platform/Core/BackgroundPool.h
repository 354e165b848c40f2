#pragma once

class QThreadPool;

namespace brevant {

// The pool for the program's own background work: analysis, renders, file checks and copies.
// Not Qt's global pool: Qt's painter hands parts of large fills to that one and waits for them on
// the window thread, so long jobs there held up the window and the commands it carries out.
QThreadPool& backgroundPool();

} // namespace brevant
