// Conversion of a stored listing page (ISO-2022-JP) into Shift-JIS text with
// one tag or one run of text per CR LF line, which the table reader reads.
// The file routines follow the files' rules; the in-memory forms give the
// very same bytes without temporary files, for the download pipeline.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

class Clock;

// The bytes JisFileToSjis writes for a source holding `jisBytes`: every line
// (ended by CR LF, LF or CR) through JisLineToSjis, any CR or LF produced
// inside it made CR LF, each line followed by CR LF.
std::string JisBytesToSjis(std::string_view jisBytes);

// The reflow of already converted Shift-JIS text: each line trimmed of bytes
// <= 0x20 at both ends, a line break after every '>' and before every '<'
// that does not start a line, the source's own line breaks dropped.
std::string ReflowPageText(std::string_view sjisText);

// Exactly the bytes ConvertPageFile writes for a page holding `pageBytes`
// (ReflowPageText(JisBytesToSjis(pageBytes))), in one pass.
std::string ConvertPageBytes(std::string_view pageBytes);

// f(line) for every line of ConvertPageBytes(pageBytes), without its line end, as a
// reader of that text splits it (the text after the last CR LF, if any, is a line too),
// without building the text: a line's view is valid only during its call.
void forEachConvertedPageLine(std::string_view pageBytes, const std::function<void(std::string_view)>& f);

// Source JIS text file to a Shift-JIS CR LF file; one opening attempt each.
// False when the source cannot be read or the destination cannot be created
// (the destination is then left alone). The source is read in full before the
// destination is created, so source == destination loses nothing.
bool JisFileToSjis(const QString& source, const QString& destination, Clock& clock);

// The page-file conversion: source page to destination through a temporary
// Shift-JIS file (GetUniqueTempFileName, deleted afterwards). False when a
// file cannot be opened or created. Waits for the temporary name (about a
// second); the download run uses ConvertPageBytes instead.
bool ConvertPageFile(const QString& source, const QString& destination, Clock& clock);
