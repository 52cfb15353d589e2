#include "data/PageConvert.h"

std::string JisBytesToSjis(std::string_view jisBytes) { return std::string(jisBytes); }
std::string ReflowPageText(std::string_view sjisText) { return std::string(sjisText); }
std::string ConvertPageBytes(std::string_view pageBytes) { return std::string(pageBytes); }
bool JisFileToSjis(const QString&, const QString&, Clock&) { return false; }
bool ConvertPageFile(const QString&, const QString&, Clock&) { return false; }
