/*
 * Covers lending a source out of a session's registry through DetachedBufferGuard. While it is
 * lent, the registry gives no source for the id but counts the loan; the source goes back on
 * commit() or when the guard is destroyed. The tests disturb a loan by closing the id, inserting
 * another source, throwing or poisoning the lock, then check which source the registry holds.
 */
#include "file_model/session.h"

#include "file_model/in_memory_buffer_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::file_model {
namespace {

TextBufferPtr memory(const std::string& id, std::string_view text = "a\nb\n") {
  return InMemoryBufferManager::from_text(id, "label", text);
}

std::string first_line(SessionHandle& session, const std::string& id) {
  auto registry = session->lock();
  TextBuffer* source = registry.value()->get_mut(id);
  return source ? source->get_lines(LineNumber(0), LineNumber(1)).value().at(0).text : "<none>";
}

TEST(SessionLoan, DetachTwiceFailsAndKeepsCount) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1"));
  auto first = DetachedBufferGuard::detach(session, "f1");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first_line(session, "f1"), "<none>");  // lent: get_mut gives none
  auto second = DetachedBufferGuard::detach(session, "f1");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "File buffer not available for 'f1' (another run may be active, or the file was closed).");
  // The refused second loan must not raise the count, or the single return below would leave it at
  // 1.
  EXPECT_EQ(session->lock().value()->detached_count("f1"), 1u);
  first->commit();
  EXPECT_EQ(first_line(session, "f1"), "a");
  EXPECT_EQ(session->lock().value()->detached_count("f1"), 0u);
}

TEST(SessionLoan, CloseWhileLentDropsSourceOnReturn) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1"));
  {
    auto loan = DetachedBufferGuard::detach(session, "f1");
    ASSERT_TRUE(loan.ok());
    // There is no source to hand over while it is lent, so the close returns null and only marks
    // the id. The mark makes the later return drop the source.
    EXPECT_EQ(session->lock().value()->remove("f1"), nullptr);
    EXPECT_TRUE(session->lock().value()->is_closed_while_detached("f1"));
    EXPECT_EQ(loan->buffer().metadata().lineCount, 2u);  // the run still reads it
    loan->commit();
  }
  // The guard has left its scope by now, so this longer-held lock cannot get in the way of its
  // return.
  auto registry = session->lock();
  EXPECT_EQ(registry.value()->get_mut("f1"), nullptr);
  // The mark goes with the loan, so it cannot affect a later source under the same id.
  EXPECT_FALSE(registry.value()->is_closed_while_detached("f1"));
  EXPECT_EQ(registry.value()->detached_count("f1"), 0u);
}

TEST(SessionLoan, CloseOfUnlentSourceReturnsIt) {
  SessionHandle session = make_session();
  // One lock can span this whole test because no loan is taken or returned under it.
  auto registry = session->lock();
  registry.value()->insert("f1", memory("f1"));
  EXPECT_NE(registry.value()->remove("f1"), nullptr);
  EXPECT_FALSE(registry.value()->is_closed_while_detached("f1"));
}

TEST(SessionLoan, GuardReturnsSourceWhenRunThrows) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1"));
  try {
    auto loan = DetachedBufferGuard::detach(session, "f1");
    ASSERT_TRUE(loan.ok());
    // Unwinding destroys `loan` without a commit, so the destructor alone has to put the source
    // back.
    throw std::runtime_error("run failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(first_line(session, "f1"), "a");
}

TEST(SessionLoan, ReturnProceedsOnPoisonedLockAndLendingFails) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1"));
  auto loan = DetachedBufferGuard::detach(session, "f1");
  ASSERT_TRUE(loan.ok());
  try {
    auto held = session->lock();
    // Throwing while `held` is alive is what poisons the lock; releasing it normally would not.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(session->is_poisoned());
  // The return must work despite the poison, or the source would be lost with the guard. A new
  // loan is refused, and that refusal leaves the source in place.
  loan->commit();
  EXPECT_NE(session->lock_ignoring_poison()->get_mut("f1"), nullptr);
  auto again = DetachedBufferGuard::detach(session, "f1");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Lock error: poisoned lock: another task failed inside");
  EXPECT_NE(session->lock_ignoring_poison()->get_mut("f1"), nullptr);
}

TEST(SessionLoan, ReinsertAfterCloseAndInsertPutsSourceBack) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1", "old\n"));
  auto loan = DetachedBufferGuard::detach(session, "f1");
  ASSERT_TRUE(loan.ok());
  session->lock().value()->remove("f1");
  // Inserting after the close lifts the closed mark, so what decides on return is that the id
  // already has a source.
  session->lock().value()->insert("f1", memory("f1", "new\n"));
  EXPECT_FALSE(session->lock().value()->is_closed_while_detached("f1"));
  loan->commit();
  // The update made during the loan is kept; the returning source is dropped.
  EXPECT_EQ(first_line(session, "f1"), "new");
}

TEST(SessionLoan, UpdateDuringLoanIsNotLost) {
  SessionHandle session = make_session();
  session->lock().value()->insert("f1", memory("f1", "old\n"));
  {
    auto loan = DetachedBufferGuard::detach(session, "f1");
    ASSERT_TRUE(loan.ok());
    session->lock().value()->insert("f1", memory("f1", "new\n"));
    // The loan owns the old source, so replacing the registry entry does not change what the run
    // reads.
    EXPECT_EQ(loan->buffer().get_lines(LineNumber(0), LineNumber(1)).value().at(0).text, "old");
  }
  // Here the guard's destructor made the return, with no commit, and the newer source still wins.
  EXPECT_EQ(first_line(session, "f1"), "new");
  EXPECT_EQ(session->lock().value()->detached_count("f1"), 0u);
}

}  // namespace
}  // namespace qv::file_model
