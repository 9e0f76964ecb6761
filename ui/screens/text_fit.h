// How the studio fits a text into a panel rectangle: "~q" splits a head that may be shortened from a
// tail that always stays; a text that starts with "~~" is drawn as it stands, without those two
// characters; otherwise the head loses characters from its end (and then its trailing blanks) and
// gains "..." until head + "..." + tail fits or the head is one character.
#pragma once

#include <functional>
#include <string>

// The text to draw; `measure` gives a text's width in pixels.
std::string FitStudioText(const std::string& text, int width,
                          const std::function<int(const std::string&)>& measure);

// The pan bar of the left value panel, with its leading "~~": 14 places, "|" at the pan's place, or
// "0" in the middle for the centre pans 61-66.
std::string PanBarText(int pan);
