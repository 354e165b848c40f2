/*
 * Checks the JSON layer: parseDocument turns text into a document, ObjectReader fetches typed
 * values from it, and ObjectWriter collects values that writeDocument prints. Faults in reading
 * surface as DecodeError, faults in writing as EncodeError.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/Common/Json.h"

using namespace brevant::json;

TEST(JsonCoding, ObjectReaderTellsMissingNullAndWrongFormApart)
{
    const Json doc = parseDocument(R"({"a": 3, "b": null, "c": "x", "d": 2.0, "e": 2.5})");
    const ObjectReader reader(doc, "test");
    EXPECT_EQ(reader.value<std::int64_t>("a", 7), 3);
    EXPECT_EQ(reader.value<std::int64_t>("b", 7), 7);
    EXPECT_EQ(reader.value<std::int64_t>("missing", 7), 7);
    // A whole number written as 2.0 still reads as an integer, while 2.5 throws below rather than
    // being rounded.
    EXPECT_EQ(reader.value<std::int64_t>("d", 7), 2);
    EXPECT_THROW(reader.value<std::int64_t>("c", 7), DecodeError);
    EXPECT_THROW(reader.value<std::int64_t>("e", 7), DecodeError);
    EXPECT_EQ(reader.tolerant<std::int64_t>("c"), std::nullopt);
    // contains sees a key whose value is null; has does not.
    EXPECT_TRUE(reader.contains("b"));
    EXPECT_FALSE(reader.has("b"));
    EXPECT_THROW(ObjectReader(Json::array(), "root"), DecodeError);
}

TEST(JsonCoding, RefusesNonFiniteNumbersOnWriting)
{
    ObjectWriter writer;
    EXPECT_THROW(writer.set("x", std::nan("")), EncodeError);
    EXPECT_THROW(writer.set("x", static_cast<double>(INFINITY)), EncodeError);
    writer.set("x", 0.25);
    EXPECT_EQ(writeDocument(writer.take()), "{\n  \"x\": 0.25\n}");
}

TEST(JsonCoding, HostileDocumentsFailWithAReason)
{
    EXPECT_THROW(parseDocument(std::string(100000, '[')), DecodeError);
    EXPECT_THROW(parseDocument("{\"a\": "), DecodeError);
    EXPECT_THROW(parseDocument("\xff\xfe"), DecodeError);
    // Brackets inside a string are plain text and must not count as nesting.
    EXPECT_NO_THROW(parseDocument(R"({"s": "[[[[{{{{"})"));
}
