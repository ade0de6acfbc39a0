#pragma once
// The host's period browser.
namespace teska {

// Lets the user choose one of the company's accounting periods (CPC rows of
// GLO.CIAUSR). Expects GLOBALREQUEST() = 4 and the CPC key filled. Answers in
// GLOBALRESPONSE(): 1 with the chosen row in the CPC buffer, 2 when left
// without a choice (at once when the host runs without a window).
void TSK_BRWCPC();

}  // namespace teska
