// Factories of the registry rows, one per recognizer family. Each family
// lives in its own source file under recognizers/; registry.cpp calls them
// in registry order.
#pragma once

#include <vector>

#include "lite/core/recognizer.h"

namespace velisk::lite {

std::vector<RecognizerPtr> genericRecognizers();   // email ... ref_number
std::vector<RecognizerPtr> idRecognizers();        // es_dni ... passport_generic
std::vector<RecognizerPtr> extraIDRecognizers();   // es_dni_dotted ... mrz
std::vector<RecognizerPtr> plateRecognizers();     // es_plate ... za_plate
std::vector<RecognizerPtr> bankRecognizers();      // es_ccc ... se_bankgiro
std::vector<RecognizerPtr> labelledRecognizers();  // ref_labelled ... credential
RecognizerPtr newPhoneRecognizer();                // phone
RecognizerPtr newDateRecognizer();                 // date
RecognizerPtr newAddressRecognizer();              // address
RecognizerPtr newOrgRecognizer();                  // org
std::vector<RecognizerPtr> nameRecognizers();      // honorific_name, honorific_za_name, anchored_name
RecognizerPtr newTableRecognizer();                // table

}  // namespace velisk::lite
