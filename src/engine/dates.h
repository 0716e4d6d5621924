// Dates in a model reply are replaced as dates: a date inside another
// entity, a date entity of another type and a date mapping labelled as a
// phone or an identifier are re-filed, birth dates under "date.birthdate"
// with type "DOB", every other date under "date.event" with type "OTHER".
//
//   reply = datesStayDates(std::move(reply));   // parseModelJSON does this
//
// A value is a date when lite::ParseDate accepts it; one calendar date
// written two ways lands in one entity. New entities get the ids date1,
// date2, … (the first ones the reply does not use).
#pragma once

#include "engine/run_records.h"

namespace velisk::engine {

modelResponse datesStayDates(modelResponse reply);

}  // namespace velisk::engine
