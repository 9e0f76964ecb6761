// The archive's byte form and its strict reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "tests/platform/framework/alloc_probe.h"
#include "tests/platform/framework/archive_classes.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Close runs before the contents are copied, because the archive buffers its output and bytes
// still in the buffer would be absent from the returned vector. An exception raised by `write`
// passes straight through to the caller.
Bytes Store(const std::function<void(CArchive&)>& write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  write(ar);
  ar.Close();
  return file.CopyContents();
}

// Runs `read` over `bytes`; the archive exception's cause, or -1 when none was raised. Anything other
// than CArchiveException fails the test.
int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
  // The file is opened as a view over the caller's vector, so `bytes` has to stay alive and
  // unchanged until `read` has finished. The reference parameter holds a temporary argument for
  // the whole call.
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  try {
    read(ar);
  } catch (const CArchiveException& e) {
    return e.m_cause;
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure without returning, which is what lets it stand in a function
    // that returns int. The -2 that follows differs from the -1 of success, so a caller expecting
    // a clean load fails its own comparison too.
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return -2;
  }
  return -1;
}

// Taking an initializer list of Bytes lets a test mix helper results with bare byte lists, as in
// Cat({Word(3), {1, 2}}), which gives 03 00 01 02.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives the characters alone, with no length and no terminator, so a test has to put the length
// form it wants in front.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Low byte first, whatever the byte order of the host: Word(0x1234) gives 34 12. The expected
// bytes therefore do not depend on the archive code under test.
Bytes Word(uint16_t w) { return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}; }

Bytes Dword(uint32_t d) {
  return {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16),
          static_cast<uint8_t>(d >> 24)};
}

// A class record as the framework writes it the first time.
Bytes NewClass(uint16_t schema, const std::string& name) {
  // The name length is a 16-bit word, unlike the one-byte form of a short counted string.
  // NewClass(1, "TItem") is FF FF 01 00 05 00 and five letters, 11 bytes in all. Passing
  // std::string keeps zero bytes inside a name, which one malformed case needs.
  return Cat({Word(0xFFFF), Word(schema), Word(static_cast<uint16_t>(name.size())), Text(name)});
}

std::string Pattern(int length) {
  std::string s(static_cast<size_t>(length), '\0');
  // The factor 37 is odd, so 256 consecutive positions give 256 different byte values before the
  // pattern repeats. The string starts 11, 48, 85, and a lost or shifted byte changes the
  // comparison.
  for (int i = 0; i < length; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 37 + 11) & 0xFF);
  return s;
}

}  // namespace

TEST(ArchiveScalars, LittleEndianWidths) {
  Bytes b = Store([](CArchive& ar) {
    // The casts choose the overload and so the width on disk: a plain -2 would be an int and take
    // four bytes instead of two.
    ar << static_cast<uint8_t>(0xAB) << static_cast<int16_t>(-2) << static_cast<uint16_t>(0x1234)
       << static_cast<int32_t>(-3) << static_cast<uint32_t>(0xDEADBEEF) << 1.5f << -2.25
       << static_cast<long long>(-4) << 'x';
  });
  // One row per value, 34 bytes in all, with no padding or type marks between them. Negative
  // integers are in two's complement, so int16 -2 is 0xFFFE and appears as FE FF. The float 1.5 is
  // 0x3FC00000, also stored low byte first.
  Bytes want = Cat({{0xAB},
                    {0xFE, 0xFF},
                    {0x34, 0x12},
                    {0xFD, 0xFF, 0xFF, 0xFF},
                    {0xEF, 0xBE, 0xAD, 0xDE},
                    {0x00, 0x00, 0xC0, 0x3F},
                    {0, 0, 0, 0, 0, 0, 0x02, 0xC0},
                    {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                    {'x'}});
  EXPECT_EQ(b, want);

  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  float f;
  double d;
  long long i64;
  char c;
  // The stream does not say what type comes next, so the reads have to repeat the order and widths
  // of the writes exactly.
  EXPECT_EQ(LoadCause(b, [&](CArchive& ar) { ar >> u8 >> i16 >> u16 >> i32 >> u32 >> f >> d >> i64 >> c; }),
            -1);
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -3);
  EXPECT_EQ(u32, 0xDEADBEEFu);
  // Exact comparison is sound here because 1.5 and -2.25 have finite binary fractions and lose
  // nothing in either width.
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(i64, -4);
  EXPECT_EQ(c, 'x');
}

TEST(ArchiveCountedString, ByteExactAtEveryLengthBoundary) {
  struct Case {
    int length;
    Bytes prefix;
  };
  // The lengths sit on both sides of each change of form. Up to 254 the length is one byte; from
  // 255 it is FF and a word; from 65534 it is FF, FF FF and a double word. 65534 cannot use the
  // word form because FF FE FF marks a wide-character string. For example, 70000 is 0x11170,
  // giving 70 11 01 00 after the three FF bytes.
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Raw bytes, zero and 0xFF included: the string is bytes, not text.
    std::string content = Pattern(c.length);
    Bytes want = Cat({c.prefix, Text(content)});
    Bytes got = Store([&](CArchive& ar) { ar << CString(content); });
    // The size is checked first and the contents through a plain bool, so a mismatch does not
    // print up to 70000 bytes.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);

    // Starting from a non-empty string makes the zero-length case meaningful: a reader that left
    // the target alone would otherwise pass.
    CString back("not empty");
    EXPECT_EQ(LoadCause(want, [&](CArchive& ar) { ar >> back; }), -1);
    EXPECT_EQ(back.GetLength(), c.length);
    EXPECT_TRUE(back.str() == content);
  }
}

TEST(ArchiveCountedString, LongerPrefixesThanNeededStillRead) {
  // Other writers may use a wider length form than the shortest; the reader takes any of them.
  CString s;
  // Length 3 would fit in one byte but is given as FF and the word 03 00. The next check gives
  // length 2 in the seven-byte form.
  EXPECT_EQ(LoadCause(Cat({{0xFF, 0x03, 0x00}, Text("abc")}), [&](CArchive& ar) { ar >> s; }), -1);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(LoadCause(Cat({{0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}, Text("xy")}), [&](CArchive& ar) { ar >> s; }),
            -1);
  EXPECT_EQ(s, "xy");
}

TEST(ArchiveCount, WordThenEscapedDoubleWord) {
  struct Case {
    uint32_t count;
    Bytes bytes;
  };
  // A count is a word up to 0xFFFE, and the word 0xFFFF announces a double word. The value 0xFFFF
  // itself therefore has to take the long form, or a reader would mistake it for the escape.
  const Case cases[] = {
      {0, {0x00, 0x00}},
      {0x1234, {0x34, 0x12}},
      {0xFFFE, {0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x10000, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Store([&](CArchive& ar) { ar.WriteCount(c.count); }), c.bytes);
    uint32_t back = 0;
    // An argument of 0 turns off the check against the remaining bytes. These inputs end right
    // after the count, so a non-zero element size would refuse all of them but the count of 0.
    EXPECT_EQ(LoadCause(c.bytes, [&](CArchive& ar) { back = ar.ReadCount(0); }), -1);
    EXPECT_EQ(back, c.count);
  }
  // A count of elements that are in the stream must fit what follows.
  EXPECT_EQ(LoadCause(Cat({Word(3), {1, 2}}), [](CArchive& ar) { ar.ReadCount(1); }),
            CArchiveException::endOfFile);
  // Three elements of at least one byte need exactly the three bytes left, so the limit is
  // inclusive. In the next check two elements of two bytes need four bytes and only three remain.
  EXPECT_EQ(LoadCause(Cat({Word(3), {1, 2, 3}}), [](CArchive& ar) { ar.ReadCount(1); }), -1);
  EXPECT_EQ(LoadCause(Cat({Word(2), {1, 2, 3}}), [](CArchive& ar) { ar.ReadCount(2); }),
            CArchiveException::endOfFile);
}

TEST(ArchiveObjects, NewClassKnownClassBackReferenceAndNull) {
  TItem a(7), b(8);
  TOther o(0x55AA);
  // The repeated pointers are the point of the sequence: an object is recognised by its address,
  // so the second &a, &b and &o become references instead of second copies.
  Bytes got = Store(
      [&](CArchive& ar) { ar << &a << &b << &a << static_cast<const CObject*>(nullptr) << &o << &b << &o; });
  // Classes and objects draw their indices from one sequence starting at 1, and 0 is kept for
  // null. The top bit of a short tag marks a class, so 0x8001 means a new object of class 1, while
  // 0x0002 means the object already numbered 2.
  Bytes want = Cat({NewClass(1, "TItem"), Dword(7),       // class 1, object 2
                    Word(0x8001), Dword(8),               // object 3
                    Word(0x0002),                         // a again
                    Word(0x0000),                         // null
                    NewClass(3, "TOther"), Word(0x55AA),  // class 4, object 5
                    Word(0x0003), Word(0x0005)});
  EXPECT_EQ(got, want);

  std::vector<CObject*> read(7);
  EXPECT_EQ(LoadCause(want,
                      [&](CArchive& ar) {
                        for (CObject*& p : read) p = ar.ReadObject(nullptr);
                      }),
            -1);
  // Only three of the seven pointers get an owner. The others are null or repeat an earlier
  // pointer, and owning those as well would delete an object twice.
  std::unique_ptr<CObject> a2(read[0]), b2(read[1]), o2(read[4]);
  // The class is asserted before the casts below, since static_cast does not check it and would
  // read a wrong type or a null pointer.
  ASSERT_TRUE(read[0] && read[0]->IsKindOf(PLIVEX_RUNTIME_CLASS(TItem)));
  EXPECT_EQ(static_cast<TItem*>(read[0])->value, 7);
  EXPECT_EQ(static_cast<TItem*>(read[1])->value, 8);
  EXPECT_EQ(read[2], read[0]);
  EXPECT_EQ(read[3], nullptr);
  ASSERT_TRUE(read[4]->IsKindOf(PLIVEX_RUNTIME_CLASS(TOther)));
  EXPECT_EQ(static_cast<TOther*>(read[4])->word, 0x55AA);
  EXPECT_EQ(read[5], read[1]);
  EXPECT_EQ(read[6], read[4]);
}

TEST(ArchiveObjects, IndicesPastTheShortTagUseTheLongForm) {
  // TItem is class 1 and object k (from 0) is index k + 2, so object 0x7FFC has index 0x7FFE, the last
  // short one, and the class written after the last object gets an index far past 0x7FFF.
  const int kObjects = 40000;
  std::vector<std::unique_ptr<TItem>> items;
  for (int i = 0; i < kObjects; ++i) items.push_back(std::make_unique<TItem>(i));
  TOther first(1), second(2);
  Bytes got = Store([&](CArchive& ar) {
    for (auto& it : items) ar << it.get();
    // The three objects have indices 0x7FFE, 0x7FFF and 40001. The middle one is the first to need
    // the long form, because the word 0x7FFF is itself the mark that a double word follows.
    ar << items[0x7FFC].get() << items[0x7FFD].get() << items[kObjects - 1].get();
    ar << &first << &second;
  });
  // The first item takes 15 bytes: the marker, schema, name length, five letters and a four-byte
  // value. Each of the other 39999 takes a two-byte tag and the value, so the item part ends at 15
  // + 39999 * 6 = 240009.
  size_t objectsEnd = 2 + 2 + 2 + 5 + 4 + static_cast<size_t>(kObjects - 1) * 6;
  // Class TItem has index 1 and the items have 2 to 40001, so the next class record gets 40002. In
  // the long form the class mark moves to the top bit of the double word, which leaves the lower
  // bits for the index.
  const uint32_t classIndex = kObjects + 2;                                    // 40002
  Bytes tail = Cat({Word(0x7FFE),                                              // short back reference
                    Word(0x7FFF), Dword(0x7FFF),                               // long back reference
                    Word(0x7FFF), Dword(kObjects + 1),                         // the last object
                    NewClass(3, "TOther"), Word(1),                            // class 40002, object 40003
                    Word(0x7FFF), Dword(0x80000000u | classIndex), Word(2)});  // long known-class tag
  // This has to be an ASSERT: the slices below are taken at fixed offsets and would run past the
  // end of a shorter vector.
  ASSERT_EQ(got.size(), objectsEnd + tail.size());
  EXPECT_EQ(Bytes(got.begin() + static_cast<long>(objectsEnd), got.end()), tail);
  // Short known-class tags for all the TItems after the first.
  EXPECT_EQ(Bytes(got.begin() + 15, got.begin() + 17), Word(0x8001));

  std::vector<std::unique_ptr<CObject>> owned;
  std::vector<CObject*> refs;
  EXPECT_EQ(LoadCause(got,
                      [&](CArchive& ar) {
                        for (int i = 0; i < kObjects; ++i) owned.emplace_back(ar.ReadOwnedObject(nullptr));
                        // References come back as plain pointers to objects already held in
                        // `owned`, so they go into a separate vector that deletes nothing.
                        for (int i = 0; i < 3; ++i) refs.push_back(ar.ReadObjectReference(nullptr));
                        owned.emplace_back(ar.ReadOwnedObject(PLIVEX_RUNTIME_CLASS(TOther)));
                        owned.emplace_back(ar.ReadOwnedObject(PLIVEX_RUNTIME_CLASS(TOther)));
                        // Nothing left over shows that the reader consumed the long tags at their
                        // full width; a misjudged tag would leave bytes behind or shift the later
                        // reads.
                        EXPECT_EQ(ar.GetBytesLeft(), 0u);
                      }),
            -1);
  ASSERT_EQ(owned.size(), static_cast<size_t>(kObjects + 2));
  EXPECT_EQ(refs[0], owned[0x7FFC].get());
  EXPECT_EQ(refs[1], owned[0x7FFD].get());
  EXPECT_EQ(refs[2], owned[kObjects - 1].get());
  EXPECT_EQ(static_cast<TItem*>(owned[kObjects - 1].get())->value, kObjects - 1);
  EXPECT_EQ(static_cast<TOther*>(owned[kObjects + 1].get())->word, 2);
}

TEST(ArchiveObjects, ClassesMadeByNameReadTheirNestedData) {
  TNode root("root");
  root.children.Add(new TItem(1));
  root.children.Add(new TNode("leaf"));
  root.child = new TItem(5);
  // `ref` points at the same object as `child`, which gives the stream a back reference inside
  // nested data. After loading, the two pointers have to be equal again, not merely point at equal
  // items.
  root.ref = root.child;
  root.names.Add("x");
  // 300 bytes is past the one-byte length form, so this name is stored with FF and a word.
  root.names.Add(CString(Pattern(300)));
  root.words.Add(0xFFFFFFFF);
  root.list.AddTail(new TItem(9));
  Bytes once = Store([&](CArchive& ar) { ar << &root; });

  std::unique_ptr<TNode> back;
  EXPECT_EQ(LoadCause(once, [&](CArchive& ar) { back.reset(ReadOwned<TNode>(ar)); }), -1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "root");
  ASSERT_EQ(back->children.GetSize(), 2);
  EXPECT_EQ(static_cast<TItem*>(back->children[0])->value, 1);
  EXPECT_EQ(static_cast<TNode*>(back->children[1])->name, "leaf");
  ASSERT_NE(back->child, nullptr);
  EXPECT_EQ(back->ref, back->child);
  EXPECT_EQ(back->names[1].str(), Pattern(300));
  EXPECT_EQ(back->words[0], 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<TItem*>(back->list.GetHead())->value, 9);
  // Stored again, the bytes are the same.
  EXPECT_EQ(Store([&](CArchive& ar) { ar << back.get(); }), once);
}

TEST(ArchiveObjects, SchemaOfTheObjectBeingLoaded) {
  TOther o(3);
  Bytes b = Store([&](CArchive& ar) { ar << &o << &o; });
  std::unique_ptr<CObject> back;
  EXPECT_EQ(LoadCause(b,
                      [&](CArchive& ar) {
                        back.reset(ar.ReadObject(nullptr));
                        // This reads a back reference to the object `back` already owns, so the
                        // result is dropped instead of deleted. No object data is read for it, and
                        // the schema recorded by the first read has to stay 3.
                        ar.ReadObject(nullptr);
                      }),
            -1);
  EXPECT_EQ(static_cast<TOther*>(back.get())->schemaSeen, 3u);
}

TEST(ArchiveObjects, ReadClassAndWriteClassAlone) {
  Bytes b = Store([](CArchive& ar) {
    ar.WriteClass(PLIVEX_RUNTIME_CLASS(TItem));
    ar.WriteClass(PLIVEX_RUNTIME_CLASS(TItem));
  });
  // The second call writes only the tag 0x8001, because class records are remembered across
  // WriteClass calls just as they are when objects are written.
  EXPECT_EQ(b, Cat({NewClass(1, "TItem"), Word(0x8001)}));
  EXPECT_EQ(LoadCause(b,
                      [](CArchive& ar) {
                        uint32_t schema = 0;
                        EXPECT_EQ(ar.ReadClass(nullptr, &schema), PLIVEX_RUNTIME_CLASS(TItem));
                        EXPECT_EQ(schema, 1u);
                        EXPECT_EQ(ar.ReadClass(PLIVEX_RUNTIME_CLASS(TItem)), PLIVEX_RUNTIME_CLASS(TItem));
                      }),
            -1);
  // The class record is well formed and its class exists, but it is not the requested one. The
  // next check feeds the null tag, which names no class and gives the same cause.
  EXPECT_EQ(LoadCause(b, [](CArchive& ar) { ar.ReadClass(PLIVEX_RUNTIME_CLASS(TOther)); }),
            CArchiveException::badClass);
  EXPECT_EQ(LoadCause(Word(0), [](CArchive& ar) { ar.ReadClass(); }), CArchiveException::badClass);
  // A class that cannot be read back is not written.
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    // The exception is expected from the write itself, so a class unfit for loading is noticed
    // while storing and not when the data is needed later.
    ar.WriteClass(PLIVEX_RUNTIME_CLASS(TDynamicOnly));
    ADD_FAILURE() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
}

TEST(ArchiveMalformed, EachInputGivesItsCauseAndNothingElse) {
  // When the read raises, the delete is never reached, and deleting a null result does nothing, so
  // this reader also suits inputs holding a null.
  const auto anyObject = [](CArchive& ar) { delete ar.ReadObject(nullptr); };
  const auto item = [](CArchive& ar) { delete ar.ReadObject(PLIVEX_RUNTIME_CLASS(TItem)); };
  const auto owned = [](CArchive& ar) { delete ar.ReadOwnedObject(nullptr); };
  const auto twoOwned = [](CArchive& ar) {
    // The first object is held by a unique_ptr because the second read is expected to raise, and
    // unwinding then releases the first.
    std::unique_ptr<CObject> first(ar.ReadOwnedObject(nullptr));
    delete ar.ReadOwnedObject(nullptr);
  };
  const auto ownedThenRef = [](CArchive& ar) {
    std::unique_ptr<CObject> first(ar.ReadOwnedObject(nullptr));
    ar.ReadObjectReference(nullptr);
  };
  // The result is not deleted, since a reference never hands over ownership.
  const auto reference = [](CArchive& ar) { ar.ReadObjectReference(nullptr); };
  const auto string = [](CArchive& ar) {
    CString s;
    ar >> s;
  };
  const auto dwords = [](CArchive& ar) {
    CDWordArray a;
    a.Serialize(ar);
  };
  const auto strings = [](CArchive& ar) {
    CStringArray a;
    a.Serialize(ar);
  };
  const auto objects = [](CArchive& ar) {
    CObArray a;
    // Elements have to be TItem or derived from it. The list reader below passes nullptr and takes
    // any class, so its failing rows concern nulls and counts instead.
    a.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem));
  };
  const auto list = [](CArchive& ar) {
    CObList l;
    l.SerializeOwned(ar, nullptr);
  };
  const auto bytes = [](CArchive& ar) {
    CByteArray a;
    a.Serialize(ar);
  };
  // Defines class 1 and object 2, so a word appended to it can name either: Word(2) is a valid
  // back reference, while Word(1) wrongly uses the class as an object.
  const Bytes item7 = Cat({NewClass(1, "TItem"), Dword(7)});
  // Only the class record of a TNode. The row that uses it adds the fields by hand: a one-letter
  // name, five zero words for children, child, ref, names and words, then a list count of 1 and an
  // element of the wrong class.
  const Bytes nested = NewClass(2, "TNode");

  struct Case {
    const char* name;
    Bytes input;
    std::function<void(CArchive&)> read;
    int cause;
  };
  // Each row breaks one thing, so the cause is unambiguous. Running out of bytes gives endOfFile;
  // a name or class that does not fit gives badClass; a tag naming something unread, or something
  // of the wrong kind, gives badIndex. In "class tag naming an object", item7 takes indices 1 and
  // 2, and 0x8002 then asks for class 2, which is an object.
  const Case cases[] = {
      {"empty input", {}, anyObject, CArchiveException::endOfFile},
      {"half a tag", {0xFF}, anyObject, CArchiveException::endOfFile},
      {"no schema", Word(0xFFFF), anyObject, CArchiveException::endOfFile},
      {"no name length", Cat({Word(0xFFFF), Word(1)}), anyObject, CArchiveException::endOfFile},
      {"short name", Cat({Word(0xFFFF), Word(1), Word(5), Text("TIt")}), anyObject,
       CArchiveException::endOfFile},
      {"no object data", NewClass(1, "TItem"), anyObject, CArchiveException::endOfFile},
      {"short object data", Cat({NewClass(1, "TItem"), {7, 0}}), anyObject, CArchiveException::endOfFile},
      {"unknown class", Cat({NewClass(1, "TNope"), Dword(7)}), anyObject, CArchiveException::badClass},
      {"name of 64 bytes", Cat({NewClass(1, std::string(64, 'T'))}), anyObject, CArchiveException::badClass},
      {"name with a zero byte", Cat({NewClass(1, std::string("TItem\0", 6)), Dword(7)}), anyObject,
       CArchiveException::badClass},
      {"name in other case", Cat({NewClass(1, "titem"), Dword(7)}), anyObject, CArchiveException::badClass},
      {"class not serializable", Cat({NewClass(0xFFFF, "TDynamicOnly")}), anyObject,
       CArchiveException::badClass},
      {"CObject itself", Cat({NewClass(0xFFFF, "CObject")}), anyObject, CArchiveException::badClass},
      {"wrong schema", Cat({NewClass(2, "TItem"), Dword(7)}), anyObject, CArchiveException::badSchema},
      {"wrong class expected", Cat({NewClass(3, "TOther"), Word(1)}), item, CArchiveException::badClass},
      {"base where derived expected", Cat({NewClass(3, "TOther"), Word(1)}),
       [](CArchive& ar) { delete ar.ReadObject(PLIVEX_RUNTIME_CLASS(TDerived)); },
       CArchiveException::badClass},
      {"back reference of wrong class", Cat({item7, Word(2)}),
       [](CArchive& ar) {
         // Keeps the first object alive and owned while the next read resolves to that same TItem
         // and is refused because a TOther was asked for.
         std::unique_ptr<CObject> first(ar.ReadObject(nullptr));
         ar.ReadObject(PLIVEX_RUNTIME_CLASS(TOther));
       },
       CArchiveException::badClass},
      {"object index not read", Word(0x0005), anyObject, CArchiveException::badIndex},
      {"class index not read", Word(0x8001), anyObject, CArchiveException::badIndex},
      {"class index 0", Word(0x8000), anyObject, CArchiveException::badIndex},
      {"object tag naming a class", Cat({item7, Word(0x0001)}), twoOwned, CArchiveException::badIndex},
      {"class tag naming an object", Cat({item7, Word(0x8002)}), twoOwned, CArchiveException::badIndex},
      {"long tag cut short", Cat({Word(0x7FFF), {1, 0}}), anyObject, CArchiveException::endOfFile},
      {"long object index not read", Cat({Word(0x7FFF), Dword(0x10000)}), anyObject,
       CArchiveException::badIndex},
      {"long class index not read", Cat({Word(0x7FFF), Dword(0x80000005)}), anyObject,
       CArchiveException::badIndex},
      {"long class index all ones", Cat({Word(0x7FFF), Dword(0xFFFFFFFF)}), anyObject,
       CArchiveException::badIndex},
      {"null where an owned object must be", Word(0), owned, CArchiveException::badClass},
      {"back reference where a new object must be", Cat({item7, Word(2)}), twoOwned,
       CArchiveException::badIndex},
      {"new object where a reference must be", item7, reference, CArchiveException::badIndex},
      {"reference to a class", Cat({item7, Word(1)}), ownedThenRef, CArchiveException::badIndex},
      {"string without length", {}, string, CArchiveException::endOfFile},
      {"string cut in the word", {0xFF, 0x01}, string, CArchiveException::endOfFile},
      {"string cut in the double word", {0xFF, 0xFF, 0xFF, 0x01, 0x00}, string, CArchiveException::endOfFile},
      {"string short of its length", Cat({{5}, Text("abc")}), string, CArchiveException::endOfFile},
      {"string of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, string, CArchiveException::endOfFile},
      {"wide-character string", {0xFF, 0xFE, 0xFF, 0x01, 'a', 0}, string, CArchiveException::generic},
      {"count cut short", {0xFF, 0xFF, 0x01}, dwords, CArchiveException::endOfFile},
      {"huge double-word count", Cat({Word(0xFFFF), Dword(0xFFFFFFF0), Dword(1)}), dwords,
       CArchiveException::endOfFile},
      {"double words short of the count", Cat({Word(2), Dword(1), {1, 2, 3}}), dwords,
       CArchiveException::endOfFile},
      {"huge string count", Cat({Word(0xFFFF), Dword(0x7FFFFFFF), {0, 0}}), strings,
       CArchiveException::endOfFile},
      {"huge byte count", Cat({Word(0xFFFF), Dword(0xFFFFFFFF), {1}}), bytes, CArchiveException::endOfFile},
      {"huge object count", Cat({Word(0xFFFF), Dword(0x40000000), item7}), objects,
       CArchiveException::endOfFile},
      {"huge list count", Cat({Word(0xFFFF), Dword(0x40000000), item7}), list, CArchiveException::endOfFile},
      {"object array element of wrong class", Cat({Word(1), NewClass(3, "TOther"), Word(1)}), objects,
       CArchiveException::badClass},
      {"object array with a null", Cat({Word(2), item7, Word(0)}), objects, CArchiveException::badClass},
      {"object array with a repeat", Cat({Word(2), item7, Word(2)}), objects, CArchiveException::badIndex},
      {"list with a null", Cat({Word(2), item7, Word(0)}), list, CArchiveException::badClass},
      {"nested list element of wrong class",
       Cat({nested,
            {1, 'n'},
            Word(0),
            Word(0),
            Word(0),
            Word(0),
            Word(0),
            Word(1),
            NewClass(3, "TOther"),
            Word(1)}),
       anyObject, CArchiveException::badClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An input that is wrongly accepted returns -1 and so fails here as well. The trace above adds
    // the row's name to the message.
    EXPECT_EQ(LoadCause(c.input, c.read), c.cause);
  }
}

TEST(ArchiveMalformed, TruncatedAnywhereIsEndOfFileAndLeaksNothing) {
  TNode root("root");
  root.children.Add(new TItem(1));
  auto* inner = new TNode("inner");
  inner->names.Add("abc");
  inner->words.Add(5);
  inner->list.AddTail(new TItem(2));
  inner->child = new TItem(3);
  root.children.Add(inner);
  // The reference leads to an object owned two levels down. It can be resolved on loading because
  // the children are read before `ref`.
  root.ref = inner->child;
  root.names.Add(CString(Pattern(260)));
  Bytes whole = Store([&](CArchive& ar) { ar << &root; });
  // Taken after the tree is built, since `root` stays alive to the end of the test and its objects
  // have to be part of the baseline.
  const int liveBefore = g_testObjectsAlive;

  // The complete bytes have to load first; otherwise the failures below could come from something
  // other than the cut.
  EXPECT_EQ(LoadCause(whole, [](CArchive& ar) { delete ReadOwned<TNode>(ar); }), -1);
  // Covers the empty input and all cuts up to one byte short of the whole, so the end falls inside
  // tags, names, lengths, counts and values in turn.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_EQ(LoadCause(cut, [](CArchive& ar) { delete ReadOwned<TNode>(ar); }),
              CArchiveException::endOfFile);
  }
  // Compared once after the loop, so partial trees dropped by any of the failed loads would add up
  // here.
  EXPECT_EQ(g_testObjectsAlive, liveBefore);
}

TEST(ArchiveMalformed, CountsAreCheckedBeforeAnythingIsAllocated) {
  // Each count promises far more than the few bytes behind it. For the double words, 0x3FFFFFFF
  // elements of four bytes come to 0xFFFFFFFC bytes, while only four are present.
  const Bytes inputs[] = {
      {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3},  // a string of nearly 4 GiB
      Cat({Word(0xFFFF), Dword(0x3FFFFFFF), Dword(1)}),     // double words
      Cat({Word(0xFFFF), Dword(0x7FFFFFFF), {1, 2}}),       // strings
      Cat({Word(0xFFFF), Dword(0x7FFFFFFF), {1, 2}}),       // objects
  };
  // Matched to `inputs` by position, so the two arrays have to keep the same order and length, and
  // the loop bound of 4 has to follow them.
  const std::function<void(CArchive&)> readers[] = {
      [](CArchive& ar) {
        CString s;
        ar >> s;
      },
      [](CArchive& ar) {
        CDWordArray a;
        a.Serialize(ar);
      },
      [](CArchive& ar) {
        CStringArray a;
        a.Serialize(ar);
      },
      [](CArchive& ar) {
        CObArray a;
        a.Serialize(ar);
      },
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Made afresh in each pass so that the largest request belongs to this input alone. It has to
    // exist before LoadCause, which does the reading.
    AllocProbe probe;
    EXPECT_EQ(LoadCause(inputs[i], readers[i]), CArchiveException::endOfFile);
    // The bound leaves room for the small buffers of the file and archive, yet is far below the
    // sizes the counts claim.
    EXPECT_LT(probe.Largest(), 64u * 1024u);
  }
}

TEST(ArchiveMalformed, NestingDeeperThanTheLimitIsRefused) {
  // A chain of TNodes, each the owned child of the one before: name "d", no children, then the child,
  // and after the innermost null child the remaining fields of every level.
  auto chainBytes = [](int levels) {
    Bytes b;
    // The outermost node brings the class record and later ones the short tag 0x8001. With the
    // name and an empty children count, that makes 15 bytes for the first level and 6 for each
    // further one.
    for (int i = 0; i < levels; ++i)
      b = Cat({b, i == 0 ? NewClass(2, "TNode") : Word(0x8001), {1, 'd'}, Word(0)});
    b = Cat({b, Word(0)});
    // Eight zero bytes close one level: a null ref and zero counts for names, words and list. For
    // two levels the whole is 15 + 6 + 2 + 16 = 39 bytes.
    for (int i = 0; i < levels; ++i) b = Cat({b, Bytes(8, 0)});
    return b;
  };
  auto chain = [](int levels) {
    auto root = std::make_unique<TNode>("d");
    TNode* at = root.get();
    // Starts at 1 because the root already counts as a level, so chain(n) holds n nodes and
    // matches chainBytes(n).
    for (int i = 1; i < levels; ++i) {
      at->child = new TNode("d");
      at = static_cast<TNode*>(at->child);
    }
    return root;
  };
  const int kMax = CArchive::kMaxObjectDepth;
  auto deepest = chain(kMax);
  // The limit is inclusive: exactly kMax levels are both written and read. Comparing with the
  // hand-built bytes also proves chainBytes right before it is used for the chain one level
  // deeper, which cannot be stored.
  EXPECT_EQ(Store([&](CArchive& ar) { ar << deepest.get(); }), chainBytes(kMax));
  EXPECT_EQ(LoadCause(chainBytes(kMax), [](CArchive& ar) { delete ReadOwned<TNode>(ar); }), -1);
  EXPECT_EQ(LoadCause(chainBytes(kMax + 1), [](CArchive& ar) { delete ReadOwned<TNode>(ar); }),
            CArchiveException::generic);

  // What could not be read back is not written either.
  auto tooDeep = chain(kMax + 1);
  // The archive is set up here and not through Store, because it has to be aborted after the
  // failed write instead of closed as if complete.
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    ar << tooDeep.get();
    ADD_FAILURE() << "stored past the depth limit";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::generic);
  }
  // The exception left a half-written object behind, so the archive is ended without treating its
  // contents as finished.
  ar.Abort();
}

TEST(ArchiveModes, WrongDirectionAndDetachedArchivesRaise) {
  CMemFile file;
  CArchive store(&file, CArchive::store);
  // Given a value because it is also written further down, after the read that was meant to fill
  // it has been refused.
  uint32_t v = 0;
  try {
    store >> v;
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  store.Close();
  try {
    // Close has detached the archive from its file, so even the direction it was opened for is
    // refused, and with a different cause from a wrong direction.
    store << v;
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::generic);
  }
  EXPECT_EQ(LoadCause(Dword(1), [](CArchive& ar) { ar << static_cast<uint32_t>(1); }),
            CArchiveException::readOnly);
}

TEST(ArchiveRaw, ReadStopsShortOnlyAtTheEnd) {
  Bytes data(10000);
  // 13 is odd, so 256 neighbouring bytes are all different and a block put back at the wrong place
  // shows, unless it is off by a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  Bytes got = Store([&](CArchive& ar) {
    // Three bytes go first so that the buffer is partly filled when the large block arrives. They
    // have to reach the file ahead of it.
    ar.Write(data.data(), 3);
    ar.Write(data.data() + 3, static_cast<uint32_t>(data.size() - 3));  // larger than the buffer
  });
  EXPECT_EQ(got, data);
  EXPECT_EQ(LoadCause(got,
                      [&](CArchive& ar) {
                        Bytes back(20000);
                        EXPECT_EQ(ar.Read(back.data(), 5), 5u);
                        EXPECT_EQ(ar.GetBytesLeft(), data.size() - 5);
                        // Asks for 19995 bytes with 9995 left and gets those 9995 without an
                        // exception: a short count is how Read reports the end.
                        EXPECT_EQ(ar.Read(back.data() + 5, 20000 - 5), data.size() - 5);
                        back.resize(data.size());
                        EXPECT_EQ(back, data);
                        EXPECT_EQ(ar.Read(back.data(), 1), 0u);
                        // Read has just returned 0 at the same position, while ReadExact raises.
                        // That exception is the endOfFile LoadCause returns, so the checks above
                        // it have all run.
                        ar.ReadExact(back.data(), 1);
                      }),
            CArchiveException::endOfFile);
}

TEST(ArchiveText, LinesWithEitherLineEnd) {
  // Has a CR LF ending, a bare LF, an empty line and a last line without an ending. The empty line
  // must not be taken for the end of input, and the last one must still be delivered.
  Bytes b = Text("first\r\nsecond\n\nlast");
  std::vector<std::string> lines;
  EXPECT_EQ(LoadCause(b,
                      [&](CArchive& ar) {
                        CString line;
                        while (ar.ReadString(line)) lines.push_back(line.str());
                      }),
            -1);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last"}));
  // WriteString adds neither a length prefix nor a carriage return, unlike the << operator for
  // strings, which writes the length first.
  EXPECT_EQ(Store([](CArchive& ar) { ar.WriteString("a\nb"); }), Text("a\nb"));
}
