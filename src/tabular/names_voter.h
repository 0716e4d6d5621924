// The name-list vote of the table locale inference: the generator script's
// name lists, asked which locale a list of names belongs to, in an
// interpreter of the voter's own, made on first use and dropped with it.
//
//   namesVoter voter;
//   if (voter.southAfrican(names)) ...           // loads the script once
//   std::string l = voter.listsLocale(names);    // "da", "sv" or ""
//   if (voter.favours(names, "pt_BR", "en")) ...  // the lists back the names' locale
//
// Nothing fails: a script that does not load, a failing call or an
// unreadable answer count as no votes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "js/interpreter.h"

namespace velisk::tabular {

class namesVoter {
 public:
  namesVoter();
  ~namesVoter();
  namesVoter(const namesVoter&) = delete;
  namesVoter& operator=(const namesVoter&) = delete;

  // Per candidate locale, how many of the first 300 names the script gives
  // to it; empty for no votes.
  std::map<std::string, int64_t> votes(const std::vector<std::string>& names,
                                       const std::vector<std::string>& candidates);
  // At least 3 names, and at least 3 and 40 % of them (of at most 300) vote
  // "en_za" among en_za, en, de, da and sv.
  bool southAfrican(const std::vector<std::string>& names);
  // "da" or "sv" when that list wins the vote among da, sv, de and en with
  // at least 3 names and half of all names; else "".
  std::string listsLocale(const std::vector<std::string>& names);
  // Whether the lists give more of the names to locale a than to locale b
  // ("pt_BR", "pt-br" and "pt_br" alike); false on no votes.
  bool favours(const std::vector<std::string>& names, std::string_view a, std::string_view b);

 private:
  bool ready();
  std::unique_ptr<js::Interpreter> vm_;
  js::Persistent vote_;
  bool failed_ = false;
};

}  // namespace velisk::tabular
