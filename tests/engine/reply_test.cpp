/*
 * Checks how a model's text reply becomes a modelResponse and what is reported while it arrives.
 * parseModelJSON finds the object in the text, reads it, clamps risks, drops values that lack the
 * shape of their type and refiles dates. datesStayDates is also called directly, on responses
 * built by hand with E and P. streamProgress reads the same JSON piece by piece and turns the
 * originals it meets into shares of a whole text, while foundDetail writes a response back as
 * JSON.
 */
#include "engine/reply.h"

#include <gtest/gtest.h>

#include "engine/dates.h"
#include "engine/stream_progress.h"
#include "log_capture.h"

namespace velisk::engine {
namespace {

const char* kObject =
    R"({"entities":[{"id":"n1","type":"NAME","locale":"es","generator":"person.name","keep":false,"parts":[{"role":"fullName","original":"Ana Ruiz","transform":"fullName"}]}],"image_redactions":[]})";

TEST(ParseModelJSON, Wrappings) {
  const std::string obj = kObject;
  // Fences with or without indentation, an upper-case language tag, and prose on the same line
  // must all give the same single entity as the bare object.
  for (const std::string& reply :
       {obj, "```json\n" + obj + "\n```", "  ```\n" + obj + "\n```  ", "```JSON\n" + obj + "\n```",
        "Here it is: " + obj + " Hope that helps."}) {
    auto r = parseModelJSON(reply);
    ASSERT_TRUE(r.has_value()) << reply << ": " << r.error().message();
    ASSERT_EQ(r->Entities.size(), 1u);
    EXPECT_EQ(r->Entities[0].Parts[0].Original, "Ana Ruiz");
  }
  // This message means that no opening brace has a closing one after it: the second text has both
  // in the wrong order, the third has only the opening one.
  const std::vector<std::string> no_object = {"no braces at all", "} before {", "{\"entities\":[",
                                              ""};
  for (const std::string& reply : no_object) {
    auto r = parseModelJSON(reply);
    ASSERT_FALSE(r.has_value()) << reply;
    EXPECT_EQ(r.error().message(), "no JSON object found") << reply;
  }
  // This reply is cut off as well, but the closing brace of its part gives the search an end to
  // find. It therefore fails later, as unreadable JSON, and must carry a different message.
  auto cut = parseModelJSON(R"({"entities":[{"id":"n1","parts":[{"original":"x"})");
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error().message(), "no JSON object found");
  // A number where text belongs fails the whole reply and names the key; it is not converted to
  // the text "7".
  auto wrong = parseModelJSON(R"({"mappings":[{"original":7}]})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().message().find("\"original\" is not a string"), std::string::npos);

  // The unknown key "other" is skipped, and the integer 0 is accepted for the fractional y. The
  // reply has no "entities" key, which must give an empty list and not an error.
  auto all = parseModelJSON(
      R"({"mappings":[{"type":"NAME","original":"Ana","replacement":"Eva","risk":40,"kept":true}],"other":1,)"
      R"("image_redactions":[{"image_id":"image","action":"cover","regions":[{"x":0.5,"y":0,"w":0.5,"h":0.1,"text":"Ana","type":"NAME"}],"reason":"name"}]})");
  ASSERT_TRUE(all.has_value()) << all.error().message();
  EXPECT_EQ(
      all->Mappings[0],
      (anonymize::Mapping{
          .Type = "NAME", .Original = "Ana", .Replacement = "Eva", .Kept = true, .Risk = 40}));
  ASSERT_EQ(all->ImageRedactions.size(), 1u);
  EXPECT_EQ(all->ImageRedactions[0].Regions[0],
            (ImageRegion{.X = 0.5, .Y = 0, .W = 0.5, .H = 0.1, .Text = "Ana", .Type = "NAME"}));
  EXPECT_TRUE(all->Entities.empty());
}

TEST(ParseModelJSON, RiskOutsideItsRangeIsClamped) {
  // The risk has to be clamped while it is still a wide number. 4294967296 is 2^32 and would
  // become 0 if it were first cut to 32 bits, yet 100 is expected; 1e300 fits no integer type at
  // all. A fraction is cut off, not rounded, so 55.9 gives 55.
  const std::vector<std::pair<std::string, int>> cases = {
      {"1e300", 100}, {"-1e300", 0}, {"4294967296", 100}, {"-7", 0}, {"250", 100}, {"55.9", 55}};
  for (const auto& [risk, want] : cases) {
    auto r = parseModelJSON(
        R"({"mappings":[{"type":"NAME","original":"Ana","replacement":"Eva","risk":)" + risk +
        "}]}");
    ASSERT_TRUE(r.has_value()) << risk << ": " << r.error().message();
    ASSERT_EQ(r->Mappings.size(), 1u) << risk;
    EXPECT_EQ(r->Mappings[0].Risk, want) << risk;
  }
}

TEST(ParseModelJSON, ShapeFilterAndDates) {
  LogCapture logs;
  // e1 loses its only part, because a name is not an e-mail address, and disappears with it. e2
  // loses its first part and stays; its lower-case type is checked just the same. Of the mappings,
  // the word is dropped and the date is kept under another type, so two remain.
  auto r = parseModelJSON(R"({"entities":[
    {"id":"e1","type":"EMAIL","generator":"internet.email","parts":[{"original":"Ana Ruiz","transform":"email"}]},
    {"id":"e2","type":"email","generator":"internet.email","parts":[{"original":"Secretive Person","transform":"email"},{"original":"ana@x.es","transform":"email"}]}],
    "mappings":[{"type":"PHONE","original":"Teléfono","replacement":"x"},{"type":"PHONE","original":"12/03/2021","replacement":"y"},
                {"type":"PHONE","original":"612 345 678","replacement":"z"}]})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->Entities.size(), 1u);
  EXPECT_EQ(r->Entities[0].ID, "e2");
  ASSERT_EQ(r->Entities[0].Parts.size(), 1u);
  EXPECT_EQ(r->Entities[0].Parts[0].Original, "ana@x.es");
  ASSERT_EQ(r->Mappings.size(), 2u);
  EXPECT_EQ(r->Mappings[0].Type, "OTHER");  // a date labelled as a phone is a date
  EXPECT_EQ(r->Mappings[0].Original, "12/03/2021");
  EXPECT_EQ(r->Mappings[1].Original, "612 345 678");
  const std::string log = logs.All();
  EXPECT_NE(log.find("anonymize.labels_dropped"), std::string::npos);
  EXPECT_NE(log.find("anonymize.dates_refiled"), std::string::npos);
  // Dropped and refiled values are personal data and must not reach the log.
  for (std::string value : {"Ana Ruiz", "Secretive Person", "Teléfono", "12/03/2021"}) {
    EXPECT_EQ(log.find(value), std::string::npos) << value << " in " << log;
  }
  // A dropped value is logged by type and length only: "Secretive Person" has 9 + 1 + 6 = 16
  // bytes.
  EXPECT_NE(log.find("email <16 bytes>"), std::string::npos) << log;
}

// Builds an entity from positional arguments. The locale is fixed to "es", which the refiling test
// expects to find again on the new date entity.
Entity E(std::string id, std::string type, std::string gen, std::vector<Part> parts,
         bool keep = false) {
  return Entity{.ID = std::move(id),
                .Type = std::move(type),
                .Locale = "es",
                .Generator = std::move(gen),
                .Parts = std::move(parts),
                .Keep = keep};
}
// Uses the transform as the role too, so an expected part built here also states the role a moved
// date must have. Designated initialisers run in order: Role copies the string before Transform
// moves it away.
Part P(std::string original, std::string transform) {
  return Part{
      .Role = transform, .Original = std::move(original), .Transform = std::move(transform)};
}

TEST(DatesStayDates, Refiling) {
  {  // a birth date leaves the person for a new DOB entity with the person's locale and keep
    modelResponse r;
    // The date is taken out of the middle of a person: the name stays in its entity, and the new
    // entity is added after it with the first free id.
    r.Entities = {E("n1", "NAME", "person.name",
                    {P("Ana Ruiz", "fullName"), P("12/03/1985", "birthdate")}, true)};
    r = datesStayDates(std::move(r));
    ASSERT_EQ(r.Entities.size(), 2u);
    EXPECT_EQ(r.Entities[0].Parts, (std::vector<Part>{P("Ana Ruiz", "fullName")}));
    EXPECT_EQ(r.Entities[1], (Entity{.ID = "date1",
                                     .Type = "DOB",
                                     .Locale = "es",
                                     .Generator = "date.birthdate",
                                     .Parts = {P("12/03/1985", "birthdate")},
                                     .Keep = true}));
  }
  {  // one date written two ways in two entities: one event entity; the ids date1 and date2 are
     // taken
    modelResponse r;
    // Both texts mean 5 March 2021, with the numeric form read day first, so they are collected
    // under one entity. The first entity keeps "X-1" and survives.
    r.Entities = {E("date1", "ID", "id.value",
                    {P("X-1", "samePattern"), P("5 de marzo de 2021", "samePattern")}),
                  E("date2", "OTHER", "string.alphanumeric", {P("05/03/2021", "alphanumeric")})};
    r = datesStayDates(std::move(r));
    ASSERT_EQ(r.Entities.size(), 2u);  // date2 lost its only part
    EXPECT_EQ(r.Entities[0].ID, "date1");
    // date2 is not used again, although the entity that held it is gone from the result.
    EXPECT_EQ(r.Entities[1].ID, "date3");
    EXPECT_EQ(r.Entities[1].Generator, "date.event");
    EXPECT_EQ(r.Entities[1].Parts, (std::vector<Part>{P("5 de marzo de 2021", "eventDate"),
                                                      P("05/03/2021", "eventDate")}));
  }
  {  // a date entity of type ID is re-typed and takes a later stray part of its date
    modelResponse r;
    // The generator already makes "d" a date entity, so its part stays and only the type changes.
    // The stray part names the same day and joins it; no third entity appears.
    r.Entities = {E("d", "ID", "date.event", {P("05/03/2021", "eventDate")}),
                  E("n", "NAME", "person.name",
                    {P("Ana", "firstName"), P("5 de marzo de 2021", "fullName")})};
    r = datesStayDates(std::move(r));
    ASSERT_EQ(r.Entities.size(), 2u);
    EXPECT_EQ(r.Entities[0].Type, "OTHER");
    EXPECT_EQ(r.Entities[0].Parts.size(), 2u);
    EXPECT_EQ(r.Entities[1].Parts.size(), 1u);
  }
  {  // eventDate under date.birthdate: kept by a DOB entity, moved out of an OTHER one
    modelResponse r;
    // The two entities differ in type and day only. Under DOB the part may stay, while under OTHER
    // it goes to a new date.event entity.
    r.Entities = {E("a", "DOB", "date.birthdate", {P("01/02/1990", "eventDate")}),
                  E("b", "OTHER", "date.birthdate", {P("03/04/1991", "eventDate")})};
    r = datesStayDates(std::move(r));
    ASSERT_EQ(r.Entities.size(), 2u);  // b gave away its only part
    EXPECT_EQ(r.Entities[0].Parts.size(), 1u);
    EXPECT_EQ(r.Entities[1].ID, "date1");
    EXPECT_EQ(r.Entities[1].Type, "OTHER");
    EXPECT_EQ(r.Entities[1].Generator, "date.event");
  }
  {  // mappings: a PHONE date becomes OTHER, a DOB is never touched; no date leaves empty entities
     // alone
    modelResponse r;
    // This entity has no parts from the start. Only an entity that gave its last part away is
    // removed, so it stays.
    r.Entities = {E("x", "NAME", "person.name", {})};
    r.Mappings = {{.Type = "DOB", .Original = "01/02/1990"}, {.Type = "ID", .Original = "X12"}};
    r = datesStayDates(std::move(r));
    EXPECT_EQ(r.Entities.size(), 1u);
    EXPECT_EQ(r.Mappings[0].Type, "DOB");
    EXPECT_EQ(r.Mappings[1].Type, "ID");
  }
}

TEST(StreamProgress, FollowsOriginals) {
  const std::string chunk = "Hola Ana Ruiz, su DNI es 12345678Z y su correo ana@x.es.";
  const std::string reply =
      R"({"entities":[{"id":"n1","type":"NAME","parts":[{"role":"fullName","original":"Ana Ruiz"},{"original":"ana@x.es"}]},)"
      R"({"id":"i1","parts":[{"original":"12345678Z"}]},{"id":"x","parts":[{"original":"not in the chunk"}]},)"
      R"({"id":"n2","parts":[{"original":"Ana Ruiz"}]}]})";
  // Fed in pieces of every size, the reports are the same.
  std::vector<double> first;
  // Piece sizes run from 1 to 8 and then in steps of 13 (21, 34 and so on), so keys, values and
  // escapes are cut at many places. The run with single bytes sets the reference.
  for (size_t n = 1; n <= reply.size(); n += n < 8 ? 1 : 13) {
    std::vector<double> shares;
    streamProgress p(chunk, 100, 200, [&](double s) { shares.push_back(s); });
    for (size_t i = 0; i < reply.size(); i += n) p.push(std::string_view(reply).substr(i, n));
    if (first.empty()) first = shares;
    EXPECT_EQ(shares, first) << n;
  }
  // "Ana Ruiz" ends at 13, "12345678Z" at 34; the second part "ana@x.es" does not count.
  EXPECT_EQ(first, (std::vector<double>{(100 + 13) / 200.0, (100 + 34) / 200.0}));

  std::vector<double> mapped;
  // Starts at 0 with the chunk as the whole text, so the share is simply the position in the chunk
  // divided by its 56 bytes.
  streamProgress m(chunk, 0, static_cast<int64_t>(chunk.size()),
                   [&](double s) { mapped.push_back(s); });
  m.push(
      R"({"mappings":[{"original":"ana@x.es"},{"original":"Ana Ruiz"},{"original":"ana@x.es"}]})");
  ASSERT_EQ(mapped.size(), 1u);  // a later original lying earlier never moves it back
  // done() moves to the end of the chunk, past the final full stop: 56/56.
  m.done();
  EXPECT_EQ(mapped.back(), 1.0);

  std::vector<double> third;
  // The chunk is 3 of 9 bytes. Finding "abc" already reaches its end, so done() arrives at the
  // same 3/9.
  streamProgress t("abc", 0, 9, [&](double s) { third.push_back(s); });
  t.push(R"({"mappings":[{"original":"abc"}]})");
  t.done();  // still 333 thousandths: no second report
  EXPECT_EQ(third.size(), 1u);
  EXPECT_EQ(formatShare(third[0]), "0.333");
  EXPECT_EQ(formatShare(1), "1.000");
}

TEST(FoundDetail, Shapes) {
  modelResponse r;
  EXPECT_EQ(foundDetail(r), "");
  // A lone \xff is not valid UTF-8 and has to come out as the replacement character, since JSON
  // text must be valid. The expected text is split because raw literals do not process escapes.
  r.Mappings = {{.Type = "NAME", .Original = "Ana\xff", .Replacement = "[NAME_1]"}};
  EXPECT_EQ(foundDetail(r), R"({"mappings":[{"type":"NAME","original":"Ana)"
                            "\xEF\xBF\xBD"
                            R"(","replacement":"[NAME_1]"}]})");
  // The mapping is still in r, so this also shows that the entities are written first.
  r.Entities = {E("n1", "NAME", "person.name", {P("Ana", "firstName")})};
  EXPECT_TRUE(foundDetail(r).starts_with(R"({"entities":[{"id":"n1",)"));
}

}  // namespace
}  // namespace velisk::engine
