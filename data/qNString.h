// Shift-JIS text routines: the double-byte-aware blank trim, the uniform-case
// normalisation that makes listing texts comparable, half-width/full-width
// conversion and the JIS <-> Shift-JIS code arithmetic.
// Every text is a Shift-JIS byte string; positions are 1-based as in the
// listing files' own routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// s without half-width blanks (0x20) and full-width blanks (0x81 0x40) at both
// ends; a final 0x40 that is the second byte of another character stays.
std::string TrimBlanks(std::string_view s);

// True when the byte at 1-based position i is the second byte of a two-byte
// character. Throws std::out_of_range("Illegal Index") when i < 1 or i > size.
bool IsTrailByte(std::string_view s, int i);

// The uniform-case normalisation under which titles, details and keywords are
// stored and compared: full-width ASCII signs, digits and letters to ASCII,
// lower-case to upper-case, half-width katakana to full-width (voiced pairs
// joined). Idempotent.
std::string ToUniCase(std::string_view s);
// The same appended to out.
void appendToUniCase(std::string& out, std::string_view s);

// Half-width to full-width: ASCII signs of the half-width list, digits,
// letters (case kept) and half-width katakana.
std::string ToZenkaku(std::string_view s);

// Full-width to half-width: kana (hiragana too) to half-width katakana,
// full-width signs, digits and letters to ASCII; every other two-byte
// character (kanji included) is removed.
std::string ToHankaku(std::string_view s);

// JIS X 0208 code (row byte high, cell byte low) to its Shift-JIS code, and
// back. Exact for the 94 x 94 codes; other values give the same arithmetic
// taken byte by byte modulo 256, never a failure.
std::uint16_t JisToSjis(std::uint16_t jis);
std::uint16_t SjisToJis(std::uint16_t sjis);

// JIS byte pairs to Shift-JIS (a final odd byte is paired with 0x40).
std::string JisTextToSjis(std::string_view t);

// One line of ISO-2022-JP text (ESC $ B / ESC ( B runs) to Shift-JIS. The
// escape sequences are not copied; bytes outside two-byte runs are copied as
// they are. ESC $ @ is taken as ESC $ B, ESC ( J as ESC ( B, ESC ( I starts a
// run of JIS X 0201 katakana; any other ESC is copied and the scan goes on.
std::string JisLineToSjis(std::string_view line);

// 1-based position of t in s from position p (Shift-JIS aware), 0 when not found; p < 1 is returned as is.
int PosFrom(std::string_view s, std::string_view t, int p);
