// SealWhole, UnsealWhole and Restore: a file held once, in one block, and
// given to its codec as one window.
#include <cstring>
#include <tuple>
#include <utility>

#include "engine/container_header.h"
#include "engine/seal_codec.h"
#include "engine/unseal_codec.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"
#include "fileops/unchanged_source.h"
#include "fileops/whole_file.h"

namespace mirdcng {
namespace {

// ReadPlaintext reads `source` whole into `held`, behind room for the header
// and before room for the tag and a block of padding. The count is what was
// read, not what was measured; a source that changed while it was read
// fails.
Outcome ReadPlaintext(const CNGManager& engine, platform::ReadableFile source,
                      WholeFile& held) {
  const std::size_t tag = engine.caller_tag().size();
  const Outcome read = ReadWholeFile(
      source, Room{kHeaderLength, tag + kCipherBlock}, SealLimit(tag), source.Left(),
      held.block, held.source_length, source.state() ? End::kMeasured : End::kFound);
  return read.done() ? Unchanged(source) : read;
}

// ReadHeader reads the first bytes of `source` into held.header; a file that
// is no container is not read past them.
Outcome ReadHeader(platform::ReadableFile& source, WholeFile& held) {
  return source.Read(held.header, held.header_length);
}

// ReadCiphertext reads what follows the header of `source` to the start of
// held.block, so that the plaintext begins it once decrypted.
Outcome ReadCiphertext(platform::ReadableFile& source, WholeFile& held) {
  const Outcome read = ReadWholeFile(source, Room{}, kMaxContentBytes - kHeaderLength,
                                     source.Left(), held.block, held.cipher_length,
                                     source.state() ? End::kMeasured : End::kFound);
  return read.done() ? Unchanged(source) : read;
}

// A file this small is read in one call, its header and ciphertext at once; a
// larger one in two, its header first, so that a file that is no container
// is not read past its header. One that is no container after all is read
// again from there by whoever wants it.
constexpr std::int64_t kReadAtOnce = std::int64_t{64} << 10;

bool ReadsAtOnce(const platform::ReadableFile& source) {
  return source.state() && source.Left() > static_cast<std::int64_t>(kHeaderLength) &&
         source.Left() <= kReadAtOnce;
}

// ReadHeadAndCiphertext reads `source` whole: its header into held.header and
// what follows to the start of held.block, as ReadHeader and ReadCiphertext
// do, in one read; the check that the file is unchanged is its caller's,
// once the header was found a container's.
Outcome ReadHeadAndCiphertext(platform::ReadableFile& source, WholeFile& held) {
  FirstBytes head{held.header};
  const Outcome read =
      ReadWholeFile(source, Room{}, kMaxContentBytes - kHeaderLength,
                    source.Left() - static_cast<std::int64_t>(kHeaderLength), held.block,
                    held.cipher_length, End::kMeasured, &head);
  held.header_length = head.length;
  return read;
}

// ReadHead reads the header of `source` into held.header and asks `codec`
// whether it is a container's; a small file's ciphertext comes in the same
// read, and `at_once` then says so. A file that is no container leaves the
// rest unread, in held.source, for whoever wants it.
Outcome ReadHead(platform::ReadableFile& source, UnsealCodec& codec, WholeFile& held,
                 bool& at_once) {
  at_once = ReadsAtOnce(source);
  Outcome step = at_once ? ReadHeadAndCiphertext(source, held) : ReadHeader(source, held);
  // No block for it, and nothing read: a file that is no container needs
  // none, so its header says which failure this is.
  const bool no_block = at_once && step.cause == Cause::kOutOfMemory;
  if (no_block) {
    at_once = false;
    step = ReadHeader(source, held);
  }
  if (step.done()) {
    step = codec.Head({held.header.data(), held.header_length});
  }
  if (no_block && step.done()) {
    return {Cause::kOutOfMemory, 0};
  }
  if (step.cause == Cause::kNotEncrypted) {
    if (at_once) {  // what followed the header goes back unread
      held.block.Release();
      held.cipher_length = 0;
      std::ignore = source.MoveTo(held.header_length);
    }
    held.source = std::move(source);
  }
  return step;
}

}  // namespace

Outcome SealWhole(CNGManager& engine, const CodecOptions& options,
                  platform::ReadableFile source, WholeFile& held) {
  if (!source) {
    return SourceNotOpened(source);
  }
  held.identity = source.identity();
  SealCodec codec(engine, options);
  if (const Outcome admitted = codec.Admits(-1); !admitted.done()) {
    return admitted;
  }
  if (const Outcome read = ReadPlaintext(engine, std::move(source), held); !read.done()) {
    return read;
  }
  Window whole{held.block.get(), held.block.size(), kHeaderLength, held.source_length,
               true};
  if (const Outcome sealed = codec.Seal(whole); !sealed.done()) {
    return sealed;
  }
  held.cipher_length = whole.length - kHeaderLength;
  held.state = WholeFile::State::kSealed;
  return {};
}

Outcome UnsealWhole(CNGManager& engine, const CodecOptions& options,
                    platform::ReadableFile source, WholeFile& held) {
  if (!source) {
    return SourceNotOpened(source);
  }
  held.identity = source.identity();
  // Refused by its size alone, unread: no 32-bit count could take it.
  if (OverSizeLimit(source.Left())) {
    return {Cause::kTooLarge, 0};
  }
  UnsealCodec codec(engine, options);
  bool at_once = false;
  Outcome step = ReadHead(source, codec, held, at_once);
  if (!step.done()) {
    return step;
  }
  step = at_once ? Unchanged(source) : ReadCiphertext(source, held);
  if (step.done()) {
    step = codec.Begin(held.cipher_length);
  }
  Window whole{held.block.get(), held.block.size(), 0, held.cipher_length, true};
  if (step.done()) {
    step = codec.Open(whole);
  }
  if (!step.done()) {
    return step;
  }
  held.content_length = whole.length;
  held.plain_length = whole.length + codec.trailer_length();
  held.state = WholeFile::State::kUnsealed;
  return {};
}

std::array<std::span<const std::uint8_t>, 2> Restore(CNGManager& engine,
                                                     WholeFile& held) {
  const bool sealed = held.state == WholeFile::State::kSealed;
  if (!sealed && held.state != WholeFile::State::kUnsealed) {
    return {};
  }
  held.state = WholeFile::State::kRead;
  // Either way the cipher starts again from the IV the container records.
  // Encryption is deterministic under a given IV, PKCS#7 padding included,
  // so the ciphertext made again is the one that was decrypted, byte for byte.
  std::uint8_t* data = held.block.get() + (sealed ? kHeaderLength : 0);
  std::array<std::uint8_t, kIvLength> file_iv =
      ContainerHeader::DecodeFrom(
          {sealed ? held.block.get() : held.header.data(), kHeaderLength})
          .header.iv;
  const auto direction =
      sealed ? CNGManager::Direction::kDecrypt : CNGManager::Direction::kEncrypt;
  std::size_t count = 0;
  if (!engine
           .Transform(direction, file_iv, data,
                      sealed ? held.cipher_length : held.plain_length, held.cipher_length,
                      true, count)
           .done()) {
    return {};
  }
  if (sealed) {
    return {std::span<const std::uint8_t>(), std::span(data, held.source_length)};
  }
  return {std::span<const std::uint8_t>(held.header), std::span(data, count)};
}

}  // namespace mirdcng
