#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

namespace brevant {

// A number with a fixed or ranged count of fraction digits: rounded to nearest, ties to even
// (with one place 2.25 shows 2.2 and 2.35 shows 2.4, since 2.35 is slightly above the tie in
// binary); fraction digits beyond the minimum are dropped when they are trailing zeros.
struct DecimalFormat {
    using Value = double;
    int minFractionDigits = 0;
    int maxFractionDigits = 0;

    QString format(double value) const;
    // An optional sign, digits and at most one "." (exponents are read too); none otherwise.
    std::optional<double> parse(const QString& text) const;
    bool operator==(const DecimalFormat&) const = default;
};

// A whole number without fraction or grouping.
struct IntegerFormat {
    using Value = std::int64_t;

    QString format(std::int64_t value) const;
    std::optional<std::int64_t> parse(const QString& text) const;
    bool operator==(const IntegerFormat&) const = default;
};

// A number format of the form rows and settings: shows and reads numbers in brevantLocale()
// only, whatever locale it is asked to take, and reads a typed "," as the decimal point.
template <class Base>
class AppNumberFormat {
public:
    using Value = typename Base::Value;

    // Reads typed text: "," becomes "." first; a text the base format does not read, or one
    // that reads as infinity or not-a-number, gives none (the field keeps its value).
    class Strategy {
    public:
        explicit Strategy(Base base) : base_(base) {}
        std::optional<Value> parse(QString text) const
        {
            text.replace(u',', u'.');
            return base_.parse(text);
        }
        const Base& base() const { return base_; }
        bool operator==(const Strategy&) const = default;

    private:
        Base base_;
    };

    explicit AppNumberFormat(Base base) : base_(base) {}

    QString format(Value value) const { return base_.format(value); }
    Strategy parseStrategy() const { return Strategy(base_); }
    std::optional<Value> parse(const QString& text) const { return parseStrategy().parse(text); }
    // Stays in the fixed locale: the format is returned unchanged.
    AppNumberFormat locale(const QLocale&) const { return *this; }
    const Base& base() const { return base_; }
    bool operator==(const AppNumberFormat&) const = default;

private:
    Base base_;
};

// The number formats every window uses.
struct AppNumber {
    // Exactly `places` fraction digits.
    static AppNumberFormat<DecimalFormat> decimal(int places);
    // At least `minPlaces` and at most `maxPlaces` fraction digits (3.0 shows 3 with 0...1).
    static AppNumberFormat<DecimalFormat> decimal(int minPlaces, int maxPlaces);
    static inline const AppNumberFormat<IntegerFormat> integer{IntegerFormat{}};
    // A byte count in decimal units (1 KB is 1000 bytes): "Zero bytes", "1 byte", "999 bytes",
    // "2 KB", "1.5 MB", "1.23 GB"; whole kilobytes, one fraction digit for megabytes, two above.
    static QString bytes(std::int64_t count);
};

} // namespace brevant
