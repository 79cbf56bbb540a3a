/*
 * Turns file failures into one-line messages. The create reports pass their reason through
 * WithOwner, which extends it when another user's file holds the name; the open and write reports
 * print the reason as given. CloseOutput and IsFileWritten print the failure themselves and return
 * false, so a caller that reported it again would double the line. DeleteLeftover warns on
 * standard error instead and returns nothing.
 */
#include "cli/file_errors.h"

#include <cstdio>

#include "core/telling.h"

namespace kivrat {

void ReportOpenError(const char* name, const std::string& reason) {
  std::printf("Open input file error: %s: %s\n", name, reason.c_str());
}

std::string WithOwner(const char* name, const std::string& reason) {
  const std::string owner = OwnerIfAnotherUser(name);
  if (owner.empty()) return reason;
  return reason + "; it belongs to the user " + owner + ": ask them to delete it, or convert in another folder with -C";
}

void ReportCreateError(const char* what, const char* name, const std::string& reason) {
  std::printf("Create %s file error: %s: %s\n", what, name, WithOwner(name, reason).c_str());
}

std::string CreateErrorText(const char* name, const std::string& reason) {
  return "Create " + std::string(name) + " file error (" + WithOwner(name, reason) + ")";
}

void ReportCreateError(const char* name, const std::string& reason) {
  std::printf("%s\n", CreateErrorText(name, reason).c_str());
}

std::string WriteErrorText(const char* name, const std::string& reason) {
  return "Write " + std::string(name) + " file error (" + reason + ")";
}

void ReportWriteError(const char* name, const std::string& reason) {
  std::printf("%s\n", WriteErrorText(name, reason).c_str());
}

bool CloseOutput(OutputFile& dp, const char* name) {
  if (dp.Close()) return true;
  ReportWriteError(name, dp.Error());
  return false;
}

bool CloseOutput(OutputFile& dp, const char* name, FileId& id, KeptFile* kept) {
  if (dp.Close(id, kept)) return true;
  ReportWriteError(name, dp.Error());
  return false;
}

bool IsFileWritten(ReadableFile& file, const char* name, const FileId& written) {
  FileId now;
  const bool known = file.Id(now);
  // `known` is tested first, so `now` is compared only once Id() has succeeded; the same flag then
  // picks the reason below, a changed identity or the error of the failed lookup.
  if (known && now == written) return true;
  std::printf("%s\n", ReadErrorText(name, known ? "it is no longer the file kivrat wrote" : file.Error()).c_str());
  return false;
}

void DeleteLeftover(const char* name, const char* older_of) {
  std::string error;
  // A failed deletion ends in a warning alone: callers get no result to act on.
  if (RemoveFile(name, error)) return;
  if (older_of != nullptr) {
    std::fprintf(stderr, "kivrat: warning: %s, the older %s, cannot be deleted (%s)\n", name, older_of, error.c_str());
  } else {
    std::fprintf(stderr, "kivrat: warning: %s cannot be deleted (%s)\n", name, error.c_str());
  }
}

}  // namespace kivrat
