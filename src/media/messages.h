#pragma once

// Every message of export, save and import that the page receives.
namespace trevolin::media::messages {

// Export.
inline constexpr char kInvalidExport[] = "Invalid or oversized export";
inline constexpr char kExportInProgress[] = "An MP4 export is in progress";
inline constexpr char kStartExportFirst[] = "Start MP4 export first";
inline constexpr char kBadDimensions[] =
    "MP4 requires even dimensions, 16\u20131920 pixels and 1\u201360 FPS";
inline constexpr char kEncoderUnavailable[] = "Video encoder unavailable";
inline constexpr char kCouldNotStartEncoder[] = "Could not start video encoder";
inline constexpr char kCouldNotAllocate[] = "Could not allocate video buffer";
inline constexpr char kCouldNotRender[] = "Could not render video frame";
inline constexpr char kBadFrame[] = "Invalid PNG frame dimensions";
inline constexpr char kUnexpectedFrame[] = "Unexpected video frame";
inline constexpr char kBadPixels[] = "Video pixels must be width \u00d7 height \u00d7 4 bytes";
inline constexpr char kMixedFrames[] =
    "An export takes its frames one way: all as PNG or all as pixels";
inline constexpr char kTimedOut[] = "Video encoder timed out";
inline constexpr char kCouldNotEncode[] = "Could not encode frame";
inline constexpr char kNoFrames[] = "No video frames received";
inline constexpr char kCouldNotFinalize[] = "Could not finalize MP4";

// Save (the share sheet's stand-in).
inline constexpr char kShareInProgress[] = "Finish the current share dialog first";
inline constexpr char kNoWindow[] = "No active window";
inline constexpr char kShareCancelled[] = "Share cancelled";
// The save dialog stayed up, unanswered, longer than a person takes (a file portal that died).
inline constexpr char kSaveDialogUnanswered[] = "The save dialog did not answer; try again";
// A remote place (one without a local path) took nothing for too long.
inline constexpr char kPlaceStalled[] =
    "The place you chose stopped answering; the file was not saved";
// The app quit while the file was on its way to a remote place.
inline constexpr char kSaveEndedByQuit[] = "The app quit before the file was saved";
// The name chosen is taken by something that is no file to replace (a folder says "Is a
// directory", as the system does).
inline constexpr char kPlaceIsPipe[] =
    "The place you chose is a named pipe, not a file; the file was not saved";
inline constexpr char kPlaceIsSocket[] =
    "The place you chose is a socket, not a file; the file was not saved";
inline constexpr char kPlaceIsDevice[] =
    "The place you chose is a device, not a file; the file was not saved";
// A remote place says only that it is something special.
inline constexpr char kPlaceIsNotAFile[] =
    "The place you chose is not a file; the file was not saved";
// Written over in place (a folder the user may not write to) and stopped part-way; followed by
// the cause in parentheses.
inline constexpr char kOverwriteStopped[] =
    "Saving stopped part-way through writing over the old file, which may now be damaged";

// Import ("kadrix-chrome-import").
inline constexpr char kReadFailed[] =
    "Не удалось прочитать файл. Выберите SVG, JSON или AEP ещё раз.";
inline constexpr char kWrongKind[] = "Выберите SVG, JSON или AEP-файл.";
inline constexpr char kTooLarge[] = "Файл больше 8 МБ.";
inline constexpr char kNotUtf8[] = "Файл должен быть SVG или JSON в кодировке UTF-8.";

}  // namespace trevolin::media::messages
