/*
 * Turns the numeric result of a code or data download into the text shown to the user.
 * CodeDownloadMessage uses the legacy table when the boot loader's table does not apply. Otherwise
 * it uses its own texts for results 3–8, 16 and 17. DataDownloadMessage has its own numbering.
 * Both boot-loader tables fall back to StatusOrUnknown. That tries the status-byte texts first and
 * then a generic line. The legacy table never reaches the status texts.
 */
#include "tools/CodeDownloadMessages.h"

#include "platform/Text.h"

namespace calvora {

namespace {

// The boot loader's own status byte: its ASCII error digits and the bad-command answer.
const char* EcuStatusText(int result) {
    // The cases are character codes, so '1' is 0x31 (49), not 1. A plain result of 1 matches
    // nothing and gives nullptr.
    switch (result) {
        case '1':
            return "ECU Error(1): Flash write protected.";
        case '2':
            return "ECU Error(2): Programming voltage not present.";
        case '3':
            return "ECU Error(3): Programming operation failed.";
        case '4':
            return "ECU Error(4): Bad target address.";
        case '5':
            return "ECU Error(5): CPU period out of range.";
        case '6':
            return "ECU Error(6): Not enough stack.";
        case '7':
            return "ECU Error(7): Incorrect bank number.";
        case '8':
            return "ECU Error(8): Erase operation failed - Phase 1.";
        case '9':
            return "ECU Error(9): Bad source address.";
        // 0xFF (255) is the one status here that is not an ASCII digit.
        case 0xFF:
            return "ECU Error(FFh): Bad command.";
        default:
            return nullptr;
    }
}

// Results above 31 without a known text show in hex: 0x41 gives "ECU Error(41h): Unknown error.".
// Results of 31 or below, and negative ones, show in decimal: 20 gives "Error(20): Unrecognised
// error code".
std::string StatusOrUnknown(int result) {
    if (const char* text = EcuStatusText(result)) return text;
    if (result > 31) return Format("ECU Error(%Xh): Unknown error.", static_cast<unsigned>(result));
    return Format("Error(%d): Unrecognised error code", result);
}

// Results 1, 2, negatives and anything above 8 all reach the default, for example "Returned code
// 51" for a status byte '3'.
std::string LegacyMessage(int result) {
    switch (result) {
        case 0:
            return "DATA SERVER DOESN'T SUPPORT CODE DOWNLOADS\n\nThis may be caused by corrupted "
                   "or incorrectly installed files. You may need to reinstall this software.";
        case 3:
            return "COULD'NT OPEN CODE FILE\n\nThe filename that you selected for download is "
                   "invalid. Try again and check the filename is correct.";
        case 4:
            return "ZERO LENGTH CODE FILE\n\nThe code file you have specified contains no data. "
                   "Try again and check the filename is correct.";
        case 5:
            return "SPECIFIED FILE IS NOT AN ECU CODE FILE\n\nThe file you have specified does "
                   "not contain ECU data. Try again and check that the filename is correct.";
        case 6:
            return "PORT INTERFACE ERROR\n\nCouldn't write data to the communications port. "
                   "Check the port and try again.";
        case 7:
            return "ECU REFUSED TO ACCEPT CODE\n\nYour ECU probably doesn't support code "
                   "downloads. Check the specification of your ECU to verify this.";
        case 8:
            return "ECU STOPPED RESPONDING!\n\nYour ECU stopped responding during code transfer. "
                   "This is a serious error - read the help instructions for further "
                   "information.";
        default:
            return Format("Returned code %d", result);
    }
}

}  // namespace

std::string CodeDownloadMessage(int result, bool bootLoader) {
    // Without the boot loader, status bytes such as '3' (51) get no status text, only the legacy
    // default.
    if (!bootLoader) return LegacyMessage(result);
    // Results 3, 4 and 5 are CodeFileResult's CannotOpen, NoRecords and Invalid. These come from
    // the file checks, which run before anything reaches the ECU.
    switch (result) {
        case 3:
            return "Error(3): Cant open code file. The ECU has not been affected.";
        case 4:
            return "Error(4): Zero length code file (file is not valid). The ECU has not been "
                   "affected.";
        case 5:
            return "Error(5): Code file invalid. The ECU has not been affected.";
        case 6:
            return "Error(6): Failed to write command. The ECU has not been affected.";
        case 7:
            return "Error(7): ECU didnt give permission to erase the flash. Your ECU probably "
                   "doesnt support this feature.";
        case 8:
            return "Error(8): ECU failed to confirm that the flash has been erased. You may have "
                   "to retry the download.";
        case 16:
            return "Error(16): ECU stopped responding during data download. You may have to "
                   "retry the download.";
        case 17:
            return "Error(17): There was a checksum failure during data download. You may have "
                   "to retry the download.";
        // This is where the boot loader's status digits land. Result 0x33 gives "ECU Error(3):
        // Programming operation failed.", not "Error(3): Cant open code file", because '3' is 51
        // and not 3.
        default:
            return StatusOrUnknown(result);
    }
}

// The numbering differs from the code table: here 3 means a failed command, while in the code
// table 3 means the file could not be opened.
std::string DataDownloadMessage(int result) {
    switch (result) {
        case 2:
            return "Error(2): Couldnt find the chipfile data. The ECU has not been affected.";
        case 3:
            return "Error(3): Failed to write command. The ECU has not been affected.";
        case 4:
            return "Error(4): ECU didnt give permission to erase the flash. Your ECU probably "
                   "doesnt support this feature.";
        case 5:
            return "Error(5): Failed to write flash command. The ECU has not been affected.";
        case 6:
            return "Error(6): ECU failed to confirm that the flash has been erased. You may have "
                   "to retry the download.";
        case 10:
            return "Error(10): Couldn't write page command. You may have to retry the download.";
        case 11:
            return "Error(11): Couldn't write data line. You may have to retry the download.";
        case 12:
            return "Error(12): Couldn't write remaining line. You may have to retry the download.";
        case 13:
            return "Error(13): Couldn't write the terminating line. The data download could be "
                   "complete, but you may need to reset the ECU.";
        // Results 14 and 16 share one text, which reads "Error(14)" even when the result is 16.
        case 14:
        case 16:
            return "Error(14): ECU stopped responding during data download. You may have to "
                   "retry the download.";
        case 17:
            // The boot loader reports a checksum failure of a data record as it does for code.
            return "Error(17): There was a checksum failure during data download. You may have "
                   "to retry the download.";
        default:
            return StatusOrUnknown(result);
    }
}

}  // namespace calvora
