// Arrays and lists, and their archive forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/framework/framework.h"
#include "tests/platform/framework/archive_classes.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Closing first pushes buffered output into the file; copying before that could return too few
// bytes.
Bytes Store(const std::function<void(CArchive&)>& write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  write(ar);
  ar.Close();
  return file.CopyContents();
}

// Lets archive exceptions escape, so the failure tests can catch them and examine the collection
// afterwards. The file is a view over `bytes`, which has to outlive the call.
void Load(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  read(ar);
}

// GetNext returns the element at p and moves p on, and p becomes null after the last one, which
// ends the loop. The cast is unchecked, so the list may hold only TItem objects or ones derived
// from it.
std::vector<int> Values(const CObList& list) {
  std::vector<int> out;
  for (POSITION p = list.GetHeadPosition(); p;) out.push_back(static_cast<TItem*>(list.GetNext(p))->value);
  return out;
}

}  // namespace

TEST(Arrays, SizeInsertRemoveAndBounds) {
  CDWordArray a;
  a.SetSize(3);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a[2], 0u);
  a.SetAt(0, 10);
  a.Add(40);
  // Two copies go in at index 1, turning 10, 0, 0, 40 into 10, 20, 20, 0, 0, 40. The removal below
  // takes indices 1 to 3 and leaves 10, 0, 40.
  a.InsertAt(1, 20, 2);
  EXPECT_EQ(std::vector<uint32_t>(a.GetData(), a.GetData() + a.GetSize()),
            (std::vector<uint32_t>{10, 20, 20, 0, 0, 40}));
  a.RemoveAt(1, 3);
  EXPECT_EQ(std::vector<uint32_t>(a.GetData(), a.GetData() + a.GetSize()),
            (std::vector<uint32_t>{10, 0, 40}));
  // Index 5 is past the end of a three-element array, so it grows to six and the gap at 3 and 4 is
  // filled with zeros.
  a.SetAtGrow(5, 7);
  EXPECT_EQ(a.GetUpperBound(), 5);
  EXPECT_EQ(a[4], 0u);
  EXPECT_THROW(a.GetAt(6), std::out_of_range);
  EXPECT_THROW(a.GetAt(-1), std::out_of_range);
  // The start is valid but the range is not: three elements from index 4 would reach index 6, and
  // the last one is 5.
  EXPECT_THROW(a.RemoveAt(4, 3), std::out_of_range);
  EXPECT_THROW(a.SetSize(-1), std::out_of_range);

  CDWordArray b;
  b.Add(1);
  // Append returns the index of the first element it added, which is the old size, 1.
  EXPECT_EQ(b.Append(a), 1);
  EXPECT_EQ(b.GetSize(), 7);
  // Source and target are the same array, so the seven source elements have to survive the growth
  // and shifting that the insertion itself causes.
  b.InsertAt(0, &b);  // inserting itself
  EXPECT_EQ(b.GetSize(), 14);
  b.Copy(a);
  EXPECT_EQ(b.GetSize(), a.GetSize());
  b.RemoveAll();
  EXPECT_TRUE(b.IsEmpty());

  CStringArray s;
  s.Add("one");
  s.SetAtGrow(2, "three");
  EXPECT_TRUE(s[1].IsEmpty());
  EXPECT_EQ(s.GetAt(2), "three");
}

TEST(Lists, PositionsWalkInsertAndRemove) {
  TItem i1(1), i2(2), i3(3), i4(4);
  CObList l;
  EXPECT_THROW(l.GetHead(), std::out_of_range);
  // The position is kept and used after further insertions on both sides, which must not
  // invalidate it.
  POSITION p2 = l.AddTail(&i2);
  l.AddHead(&i1);
  POSITION p4 = l.AddTail(&i4);
  l.InsertBefore(p4, &i3);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(l.Find(&i3), l.FindIndex(2));
  // The search runs forward from p2, so i1, which stands before it, is not found. A miss gives
  // null, as does an index equal to the count below, whereas a null position passed to GetNext
  // raises.
  EXPECT_EQ(l.Find(&i1, p2), nullptr);
  EXPECT_EQ(l.FindIndex(4), nullptr);
  l.RemoveAt(p2);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 3, 4}));
  l.InsertAfter(l.GetHeadPosition(), &i2);
  EXPECT_EQ(static_cast<TItem*>(l.RemoveTail())->value, 4);
  EXPECT_EQ(static_cast<TItem*>(l.RemoveHead())->value, 1);
  EXPECT_EQ(Values(l), (std::vector<int>{2, 3}));
  POSITION back = l.GetTailPosition();
  // GetPrev returns the element and steps back in one call, so after the head has been returned
  // `back` is null.
  EXPECT_EQ(static_cast<TItem*>(l.GetPrev(back))->value, 3);
  EXPECT_EQ(static_cast<TItem*>(l.GetPrev(back))->value, 2);
  EXPECT_EQ(back, nullptr);
  EXPECT_THROW(l.GetNext(back), std::out_of_range);
  // The walk has to stop at the old tail; following the newly added nodes would never end.
  l.AddTail(&l);  // appending itself doubles it
  EXPECT_EQ(Values(l), (std::vector<int>{2, 3, 2, 3}));
  l.AddHead(&l);
  EXPECT_EQ(l.GetCount(), 8);
  // The items live on the stack, so RemoveAll may drop only the list's nodes and must leave the
  // elements alone.
  l.RemoveAll();
  EXPECT_TRUE(l.IsEmpty());
}

TEST(CollectionArchive, ValueArraysByteExact) {
  CStringArray s;
  s.Add("ab");
  s.Add("");
  CDWordArray d;
  d.Add(0x01020304);
  CWordArray w;
  w.Add(0xBEEF);
  w.Add(1);
  CByteArray b;
  b.Add(9);
  Bytes got = Store([&](CArchive& ar) {
    s.Serialize(ar);
    d.Serialize(ar);
    w.Serialize(ar);
    b.Serialize(ar);
  });
  // Each row is one array: a count word, then the elements with no padding. A string element has
  // its own one-byte length, so the empty one is a single 0.
  EXPECT_EQ(got, (Bytes{2, 0, 2,    'a',  'b', 0,  //
                        1, 0, 4,    3,    2,   1,  //
                        2, 0, 0xEF, 0xBE, 1,   0,  //
                        1, 0, 9}));
  CStringArray s2;
  // Three old entries against two stored ones: a load that only overwrote the front would leave
  // the size at 3.
  s2.Add("old");
  s2.Add("old");
  s2.Add("old");
  CDWordArray d2;
  CWordArray w2;
  CByteArray b2;
  Load(got, [&](CArchive& ar) {
    s2.Serialize(ar);
    d2.Serialize(ar);
    w2.Serialize(ar);
    b2.Serialize(ar);
  });
  ASSERT_EQ(s2.GetSize(), 2);  // loading replaces the content
  EXPECT_EQ(s2[0], "ab");
  EXPECT_EQ(d2[0], 0x01020304u);
  EXPECT_EQ(w2[0], 0xBEEF);
  EXPECT_EQ(b2[0], 9);
}

TEST(CollectionArchive, ObjectFormsFollowTheFrameworksRule) {
  // The plain forms take null and objects read before, and a list appends to what it holds.
  TItem a(1);
  CObArray arr;
  arr.Add(&a);
  arr.Add(nullptr);
  arr.Add(&a);
  Bytes got = Store([&](CArchive& ar) { arr.Serialize(ar); });
  // The count 3, a full record for the first item with its value 1, then 00 00 for null and 02 00
  // for the repeat, since the class took index 1 and the item 2.
  EXPECT_EQ(got, (Bytes{3, 0, 0xFF, 0xFF, 1, 0, 5, 0, 'T', 'I', 't', 'e', 'm', 1, 0, 0, 0, 0, 0, 2, 0}));
  CObArray back;
  Load(got, [&](CArchive& ar) { back.Serialize(ar); });
  ASSERT_EQ(back.GetSize(), 3);
  // One owner is enough, because back[2] is the same pointer as back[0].
  std::unique_ptr<CObject> owned(back[0]);
  EXPECT_EQ(back[1], nullptr);
  EXPECT_EQ(back[2], back[0]);

  TItem held(0);
  CObList list;
  list.AddTail(&held);
  Bytes items = Store([&](CArchive& ar) {
    CObList two;
    TItem x(5), y(6);
    two.AddTail(&x);
    two.AddTail(&y);
    two.Serialize(ar);
  });
  Load(items, [&](CArchive& ar) { list.Serialize(ar); });
  EXPECT_EQ(Values(list), (std::vector<int>{0, 5, 6}));
  // `held` is on the stack and has to leave the list before DeleteAll, which deletes whatever the
  // list still holds.
  list.RemoveHead();
  list.DeleteAll();
}

TEST(CollectionArchive, OwnedFormsReplaceOrAppendAndCleanUpOnFailure) {
  const int alive = g_testObjectsAlive;
  Bytes three = Store([](CArchive& ar) {
    CObArray a;
    a.Add(new TItem(1));
    a.Add(new TItem(2));
    // A derived object satisfies the TItem requirement, both here and on loading. It comes last,
    // so the cuts below fall within its data.
    a.Add(new TDerived);
    a.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem));
    a.DeleteAll();
  });
  {
    CObArray arr;
    arr.Add(new TItem(99));  // owned, so loading deletes it
    Load(three, [&](CArchive& ar) { arr.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem)); });
    EXPECT_EQ(arr.GetSize(), 3);
    EXPECT_EQ(static_cast<TItem*>(arr[1])->value, 2);
    EXPECT_TRUE(arr[2]->IsKindOf(PLIVEX_RUNTIME_CLASS(TDerived)));

    // Cut inside the third element: the array ends empty, and nothing read is left alive.
    Bytes cut(three.begin(), three.end() - 2);
    try {
      // The array still holds three elements from the good load. They have to be deleted as well,
      // which the live count after these blocks confirms.
      Load(cut, [&](CArchive& ar) { arr.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem)); });
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_TRUE(arr.IsEmpty());
  }
  {
    CObList list;
    list.AddTail(new TItem(7));
    // Unlike the array form, the owned list form appends: the item 7 stays and three more follow.
    Load(three, [&](CArchive& ar) { list.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem)); });
    EXPECT_EQ(list.GetCount(), 4);
    Bytes cut(three.begin(), three.end() - 1);
    EXPECT_THROW(Load(cut, [&](CArchive& ar) { list.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem)); }),
                 CArchiveException);
    // The final 0 is the value of the TDerived. Elements read by the failed load are removed
    // again, though those from earlier loads stay.
    EXPECT_EQ(Values(list), (std::vector<int>{7, 1, 2, 0}));  // what it held before the failed load
    list.DeleteAll();
  }
  EXPECT_EQ(g_testObjectsAlive, alive);

  // What the owned reader would refuse is not written.
  CObArray withNull;
  withNull.Add(nullptr);
  TOther other(1);
  CObArray wrongClass;
  wrongClass.Add(&other);
  // Neither array owns anything: one holds null and the other a stack object, so no clean-up
  // follows the refused writes.
  for (CObArray* a : {&withNull, &wrongClass}) {
    try {
      Store([&](CArchive& ar) { a->SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem)); });
      ADD_FAILURE() << "stored an unreadable owned array";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
  }
}
