#pragma once

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

// Puts the process in a locale whose decimal point is "," (C library and Qt default) for the
// life of the guard, so that tests see any number text that follows the process locale.
class CommaLocale {
public:
    CommaLocale() : previousC_(std::setlocale(LC_ALL, nullptr))
    {
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, previousC_.c_str());
        QLocale::setDefault(previousQt_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when the system lacks de_DE.UTF-8 (scripts/install-deps generates it).
    bool active() const { return active_; }

private:
    std::string previousC_;
    QLocale previousQt_;
    bool active_ = false;
};
