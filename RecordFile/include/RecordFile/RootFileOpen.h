// Opening a ROOT file by name.  A plain path is opened as a local TFile straight
// away; only a URL ("root://", "http://", "file:" ...) goes through TFile::Open,
// whose plug-in look-up costs far more than the open itself on a process's first
// use and is needed only to reach remote storage.
#pragma once

#include <Compression.h>
#include <RtypesCore.h>

#include <string>

class TFile;

namespace RecordFile {

// True when the name is a URL ROOT resolves through its plug-ins: a scheme
// ("letter, then letters, digits, '+', '-' or '.'") followed by "://", or the
// "file:" scheme in any of its forms.  Anything else is a local path.
bool IsRootUrl(const std::string& name);

// Opens the file as TFile::Open would (same arguments): nullptr when it cannot
// be opened; a file that comes out a zombie is deleted and nullptr returned, as
// TFile::Open does.  The caller owns the file.  ROOT's own messages and the
// standard exceptions it may throw on a damaged file pass through unchanged.
TFile* OpenRootFile(const std::string& name, const char* mode, const char* title = "",
                    Int_t compression = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);

} // namespace RecordFile
