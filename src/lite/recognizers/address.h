// The address recognizer: postal addresses in free text in many languages
// and styles. Each line is cut into address tokens and walked by hand-made
// rules: where a street starts, its name, house number, floor and door
// details, and the postcode and town (or South-African places) that close
// it; a postcode line up to three lines below a street makes an address
// block.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "lite/core/finding.h"
#include "lite/recognizers/addr_tokens.h"
#include "lite/recognizers/za_address.h"

namespace velisk::lite {

class Scan;

// The street [first, last] that starts at token n, if one does.
std::optional<addrRange> addrStreetAt(const addrToks& t, int n);
// Where a house-number-first street at token n really begins: earlier over
// a unit ("Flat 3, 12 High Street") and a building after it.
int addrUnitBefore(const addrToks& t, int n);
// n moved back over up to two capitalised words (Alte Hauptstraße).
int addrLeadingNames(const addrToks& t, int n);

// Whether a line may hold a street, a box, a farm or a postcode line: each
// needs an ASCII digit, "s/n" or "sn" (a street without a number) or
// "plaas" (a farm), in any case. A line without one is cut into tokens only
// when a street above it may close with it.
bool addrMayHoldAddress(std::string_view line);
// Where the first such cue in text starts at or after from, or text.size()
// for none. No cue holds a line feed, so a line of a text holds one exactly
// when the first from its start lies before its end.
size_t addrCueFrom(std::string_view text, size_t from);

// Whether a line with a cue may hold a street, a box, a farm or a postcode
// line, read from its bytes without cutting it into tokens: a street opens
// only at a word of the street tables (or at "c/"), and a postcode line has
// nine tokens at most, holds a postcode and opens with one, "cp" or a
// capital. False means addrStreetAt, addrBoxOrFarmAt and addrPostcodeLine
// find nothing in the line's tokens.
bool addrMayHoldStreetOrPostcodeLine(std::string_view line);

// The ADDRESS findings of a text: per line its streets and postcode line,
// then the address blocks in text order, then the bare postcodes.
std::vector<Finding> addrFindings(std::string_view text);
// The same for the text of a scan, whose gate answer narrows the scan for
// bare postcodes.
std::vector<Finding> addrFindings(const Scan& scan);

}  // namespace velisk::lite
