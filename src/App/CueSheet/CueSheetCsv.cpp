/*
 * Turns the cue sheet document into CSV text with one line per event, after a header line. csv
 * walks the pages, groups each page's events in the chosen order and passes every line through
 * appendLine, which does the quoting.
 */
#include <QStringList>
#include <cmath>
#include <cstdio>

#include "App/CueSheet/CueSheet.h"

namespace brevant::CueSheet {
namespace {

// Expects a value of zero or more and cuts to whole hundredths: 75.509 becomes 7550, which splits
// into 1 minute, 15 seconds and 50, so "1:15.50".
QString clock(double x)
{
    // Converting NaN, infinity or a value too large for long long would be undefined, so these
    // print as zero.
    if (!std::isfinite(x) || x >= 9.0e15)
        return QStringLiteral("0:00.00");
    const long long h = static_cast<long long>(std::floor(x * 100));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", h / 6000, (h / 100) % 60, h % 100);
    return QString::fromLatin1(text);
}

// A text from the show that a spreadsheet would read as a formula gets a leading apostrophe.
QString inert(const QString& field)
{
    if (field.isEmpty())
        return field;
    const QChar first = field.front();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
        return u'\'' + field;
    return field;
}

// Quotes only fields holding a comma, a quote or a line break; quotes inside are doubled, so a"b
// becomes "a""b".
QString quoted(const QString& field)
{
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    QString escaped = field;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

void appendLine(QString& out, const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += u',';
        out += quoted(fields[i]);
    }
    out += QStringLiteral("\r\n");
}

} // namespace

QString csvTime(double seconds)
{
    // Times from -0.005 up to zero print without a minus sign.
    if (seconds < -0.005)
        return u'-' + clock(-seconds);
    return clock(std::max(seconds, 0.0));
}

QString csv(const Document& document, const Options& options)
{
    QString out;
    QStringList header{QStringLiteral("Cue #"), QStringLiteral("Cue"),  QStringLiteral("Skipped"),
                       QStringLiteral("Type"),  QStringLiteral("Time"), QStringLiteral("Bar")};
    // The same option decides the column here and the field in each event line; both must change
    // together.
    if (options.timecode)
        header << QStringLiteral("Timecode");
    header << QStringLiteral("Name") << QStringLiteral("Detail");
    appendLine(out, header);
    for (const CuePage& page : document.pages) {
        const QString number = QString::number(page.number);
        const QString name = inert(page.name);
        const QString skipped = page.skip ? QStringLiteral("Yes") : QString();
        for (const EventGroup& group : eventGroups(page.events, options.order))
            for (const Event& event : group.events) {
                QStringList fields{
                    number, name, skipped, label(event.kind), csvTime(event.time), event.bar.value_or(QString())};
                if (options.timecode)
                    fields << event.timecode;
                // The apostrophe goes on before quoting, so the test sees the text's own first
                // character.
                fields << inert(event.name) << inert(event.detail);
                appendLine(out, fields);
            }
    }
    return out;
}

QByteArray csvBytes(const Document& document, const Options& options)
{
    return csv(document, options).toUtf8();
}

} // namespace brevant::CueSheet
