#pragma once
// The period date of the CPC row buffer as the interface file writes it:
// day "." month "." year, pictures N02, N02 and N04, ten characters.
namespace plema {

void FormatPeriodDate(char* out);   // writes exactly 10 characters

}  // namespace plema
