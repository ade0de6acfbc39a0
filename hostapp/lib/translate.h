#pragma once
// plema's own messages in the user's language. The English text is the
// source and the key: _() gives its translation from plema's catalog (the
// domain "plema"), or the text itself where there is none or the user's
// locale asks for English; P_() the form of a text that counts n things
// that the language takes for n (in English the singular for 1, else the
// plural). N_() only marks a text of a table for the catalog; _()
// translates it where it is shown.
//
// Never through these: the module's own texts, the interface file and the
// trace, --json keys and codes, option and command names, and the values
// the journal stores; they read the same in every language.
#include <libintl.h>

namespace hostapp {

inline constexpr const char* kTextDomain = "plema";

inline const char* _(const char* english) { return dgettext(kTextDomain, english); }

inline const char* P_(const char* singular, const char* plural, unsigned long n) {
  return dngettext(kTextDomain, singular, plural, n);
}

constexpr const char* N_(const char* english) { return english; }

}  // namespace hostapp
