// The texts of the mirdcng command's help: the forms of each command and the
// notes under its options. The manual page (tools/mirdcng.1) says the same at
// length.
#ifndef MIRDCNG_TOOLS_PARSING_HELP_TEXTS_H_
#define MIRDCNG_TOOLS_PARSING_HELP_TEXTS_H_

namespace mirdcng::tool::help {

// Ends every command's help through AddCommand, and the program's own help through DefineProgram.
// The continuation lines are indented to fall under the first status.
inline constexpr const char* kExitStatuses =
    "exit status: 0 done, 1 refused or failed, 2 bad command line,\n"
    "             3 the source cannot be opened, 5 wrong tag;\n"
    "             for many files, the highest of theirs\n";

// Used only in the program's own footer, above kExitStatuses. DefineProgram joins the two with one
// line end, which leaves a blank line between them because this text already ends in one.
inline constexpr const char* kSummary =
    "Files are encrypted with AES-128-CBC under a key built into the library:\n"
    "this hides their content from those without the library, nothing more.\n"
    "Paths are taken as they are named; with --host-names, encrypt and decrypt\n"
    "take SRC and DST under the .ebs naming rule, as the library's file\n"
    "functions do for a host.\n"
    "Options go anywhere before \"--\"; an unknown one (-9 too) is an error,\n"
    "and a path that begins with a dash follows \"--\".\n";

// The usage lines of each command, after "Usage: ".
inline constexpr const char* kEncryptUsage =
    "mirdcng encrypt [OPTIONS] {SRC|-} {DST|-}\n"
    "       mirdcng encrypt [OPTIONS] -i [-r] PATH...\n"
    "       mirdcng encrypt [OPTIONS] [-r] PATH... -o DIR\n";
inline constexpr const char* kDecryptUsage =
    "mirdcng decrypt [OPTIONS] {SRC|-} {DST|-}\n"
    "       mirdcng decrypt [OPTIONS] -i [-r] PATH...\n"
    "       mirdcng decrypt [OPTIONS] [-r] PATH... -o DIR\n";
// verify has a single form, but it is listed so that its help shows {PATH|-} and -r rather than
// CLI11's generated line.
inline constexpr const char* kVerifyUsage = "mirdcng verify [OPTIONS] [-r] {PATH|-}...\n";
// The forms follow the four ACTION values that the help of AddGit's ACTION names: clean, smudge,
// check and hook.
inline constexpr const char* kGitUsage =
    "mirdcng git clean [OPTIONS] [PATH]\n"
    "       mirdcng git smudge [OPTIONS] [PATH]\n"
    "       mirdcng git check [--ids] [PATH...]\n"
    "       mirdcng git hook {pre-commit|pre-receive}\n";

// Part of the footer of encrypt, decrypt and verify, whose -t, --tag-file and --require-tag come
// from AddTag. git's tag sources are described in kGitNotes instead.
inline constexpr const char* kTagSources =
    "The tag is -t TAG or --tag-file FILE (not both), else the environment's\n"
    "MIRDCNG_TAG (when not empty). A tag file's final line ending (LF or\n"
    "CR LF) is not part of the tag. -t shows it to every user of the machine,\n"
    "for as long as the command runs; the other two do not.\n";

// Only encrypt and decrypt carry this text, although verify takes the same many-files options
// through AddPaths. The options it names are those that AddPaths, AddChoosing and AddPace add,
// apart from -i, -o and --force, which come from AddFileCommand.
inline constexpr const char* kManyFiles =
    "With -i or -o, each file among the PATHs is worked on (with -r, each file\n"
    "in the folders among them too; links met there are not followed, nor are\n"
    "folders on another file system with -x), -j at a time. Files that need no\n"
    "work are skipped and counted (with -o, copied as they are), and so is an\n"
    "output under DIR that exists (--force replaces it): the same command run\n"
    "twice does no harm. A file that fails is reported, and the others go on.\n"
    "--exclude and --exclude-vcs leave files out as tar does (a glob on the\n"
    "path below each PATH and on each tail of it; .git, .hg, .svn, CVS...);\n"
    "--files-from adds the names of a list, one a line (with --null, each\n"
    "ended by a NUL byte, as find -print0 writes them).\n";

// Follows the notes of encrypt and decrypt. --new-time, --in-place-write and --force are flags
// that AddFileCommand gives both commands.
inline constexpr const char* kKeptMetadata =
    "A result written into a file takes its source's permission bits (never\n"
    "more than an existing DST has) and its times; --new-time gives it the\n"
    "time of writing instead, for make and Ninja. A file it replaces keeps its\n"
    "extended attributes and ACL. A file whose folder takes no new file is\n"
    "written over in place only with --in-place-write; one with other names\n"
    "(hard links) is replaced only with --force.\n";

// The first part of encrypt's footer. --seal-marked and --reproducible are encrypt-only flags
// added in DefineCommands, and --force comes from AddFileCommand.
inline constexpr const char* kEncryptNotes =
    "Refused: a SRC already encrypted (whole, and it decrypts), a SRC that\n"
    "begins with 0xDD and does not decrypt (a damaged encrypted file, or a\n"
    "plain file the format cannot tell from one: --seal-marked seals it as it\n"
    "is), an empty SRC with no tag, a SRC of 2 GiB or more, a DST that is not\n"
    "a regular file, an\n"
    "existing DST other than SRC (unless --force). DST is left as it was on\n"
    "every refusal and failure. DST may be SRC itself: the file is then\n"
    "replaced by its encrypted form. SRC \"-\" is standard input, read as it\n"
    "comes; DST \"-\" is standard output, written as the container is made (a\n"
    "failure part way leaves it cut short, with a non-zero exit); a terminal\n"
    "there is refused unless --force.\n"
    "-i and -o skip files already encrypted and, without a tag, empty ones;\n"
    "a file that begins with 0xDD and does not decrypt fails, as above.\n"
    "Each container gets a random IV; with --reproducible, one derived from\n"
    "the file and the tag, so that the same file and tag give the same bytes\n"
    "(and containers show which files are equal).\n";

// The exit status 5 named here is the wrong-tag status listed in kExitStatuses.
inline constexpr const char* kDecryptNotes =
    "A wrong tag exits with 5 and writes nothing. SRC \"-\" is standard input,\n"
    "spooled into an unnamed temporary in $TMPDIR; DST \"-\" is standard\n"
    "output, written once the last blocks decrypted and the tag matched.\n"
    "An existing DST other than SRC is replaced only with --force. -i and -o\n"
    "skip files that are not encrypted.\n";

// verify's own notes, which kTagSources follows in its footer.
inline constexpr const char* kVerifyNotes =
    "Checks that each file is a whole encrypted file that decrypts and, when a\n"
    "tag is given, that it was sealed with that tag; writes no plaintext\n"
    "anywhere. Exit status 0 only when every file passes. A folder needs -r;\n"
    "- checks standard input.\n";

// This is git's whole footer apart from the exit statuses: it takes neither kTagSources nor
// kManyFiles. Its rules for -t '' and for a tag file match the help of AddGit's own -t and
// --tag-file.
inline constexpr const char* kGitNotes =
    "Sealed files in git (docs/git.md). clean and smudge are git's filter pair,\n"
    "which keeps containers in the repository and plaintext in the working\n"
    "tree: each reads a blob on standard input and writes what git keeps on\n"
    "standard output; PATH (git's %f) names it in messages. clean seals a file\n"
    "with the tag, reproducibly, and passes a sealed one as it is; with no tag\n"
    "it seals nothing, and passes a file that is not sealed as it is, warning.\n"
    "smudge unseals a container sealed with the tag; with no tag, or another,\n"
    "it passes the container as it is, and a blob that is not sealed as it is,\n"
    "warning. A tag file that does not exist, is empty or cannot be read, with\n"
    "a warning, gives no tag; -t '' is the empty tag, for a team that seals\n"
    "with none.\n"
    "check reads the output of git cat-file --batch and says which blobs are\n"
    "not sealed, named by the PATHs in turn (or by %(rest), or their object\n"
    "names); --ids lists their object names on standard output instead.\n"
    "hook writes the guard: git's pre-commit hook for a clone, or pre-receive\n"
    "for the shared repository, which refuse a file whose attributes say\n"
    "filter=mirdcng and that is not sealed; pre-receive also refuses a blob\n"
    "pushed alone that is not sealed.\n";

// cat's footer. The FILE it speaks of is the positional that AddCat binds to arguments.paths.
inline constexpr const char* kCatNotes =
    "Each FILE is written in turn the way the framework reads it: an encrypted\n"
    "file's plaintext (no tag needed), any other file byte for byte. A file\n"
    "with the whole layout of an encrypted one (0xDD, the 18-byte header, a\n"
    "ciphertext of whole 16-byte blocks) that cannot be decrypted is an error,\n"
    "never printed. FILE \"-\" is standard input, taken as a file's content: an\n"
    "encrypted one is spooled into an unnamed temporary in $TMPDIR and written\n"
    "decrypted, anything else passes as it comes. A pipe or FIFO named as a\n"
    "file (/dev/stdin) is what the framework would serve raw: printed as it\n"
    "comes, never decrypted. A FIFO nobody writes to, a device, a socket or a\n"
    "folder is refused.\n";

// The JSON keys listed here are those PrintJson writes, in its order. tag_length, iv,
// ciphertext_length and whole appear only for a file that begins with the marker.
inline constexpr const char* kInspectNotes =
    "Reads only the 18-byte header and the size; never decrypts. FILE must be\n"
    "a regular file; - is standard input. Of many files (with -r, the files of\n"
    "folders too), each is described as one is, after a blank line. --json\n"
    "writes one object a file, on a line of its own, for one file or many:\n"
    "file, size, encrypted, and for an encrypted file tag_length, iv,\n"
    "ciphertext_length and whole.\n";

}  // namespace mirdcng::tool::help

#endif  // MIRDCNG_TOOLS_PARSING_HELP_TEXTS_H_
