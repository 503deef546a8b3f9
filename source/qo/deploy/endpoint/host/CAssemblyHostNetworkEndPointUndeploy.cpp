// The network endpoint's undeploy transaction, on top of the base's graph.
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/ScopeGuard.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Allocation.h"

using qo::deploy::GuardedCall;
using qo::deploy::HeldWideString;
using qo::vok::u32;
using qo::vok::WChar;
using qo::vok::WString;
namespace deploy = qo::deploy;

namespace {

// A caller-owned array of caller-owned strings, freed unless handed out.
struct HeldStringArray {
  // Every slot starts null, so that the destructor can run over a partly filled array. When the
  // allocation fails array stays null, and the caller must test it before calling set.
  explicit HeldStringArray(u32 n) : count(n) {
    array = static_cast<WChar**>(qo::vok::osdep::Malloc(sizeof(WChar*) * static_cast<size_t>(n)));
    if (array != nullptr) {
      for (u32 i = 0; i < n; ++i) array[i] = nullptr;
    }
  }
  HeldStringArray(const HeldStringArray&) = delete;
  HeldStringArray& operator=(const HeldStringArray&) = delete;
  ~HeldStringArray() {
    if (array == nullptr) return;
    for (u32 i = 0; i < count; ++i) FreeWideString(array[i]);
    qo::vok::osdep::Free(array);
  }
  // Fills slot i; false when the copy cannot be made.
  bool set(u32 i, const WString& text) {
    array[i] = AllocWideStringLen(text.c_str(), text.length());
    return array[i] != nullptr;
  }
  // Clearing array turns the destructor into a no-op; the strings and the array now belong to the
  // caller.
  WChar** release() {
    WChar** out = array;
    array = nullptr;
    return out;
  }
  WChar** array;
  u32 count;
};


}  // namespace

HRESULT CAssemblyHostNetworkEndPoint::AddItemToUndeploy(const WChar* identity,
                                                        const WChar* parentIdentity) noexcept {
  return GuardedCall([&] { return DoAddItemToUndeploy(identity, parentIdentity); });
}

// Only records the request; the graph is not touched until the transaction begins. Neither the
// identity nor the parent is looked up here, so an unknown parent shows up only as a failure of
// DoBeginUndeployTransaction.
HRESULT CAssemblyHostNetworkEndPoint::DoAddItemToUndeploy(const WChar* identity,
                                                          const WChar* parentIdentity) {
  if (identity == nullptr) return E_POINTER;
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
  m_undeployIdentities.push_back(WString(identity));
  // The two lists go in step.
  auto unpaired = qo::vok::OnScopeExit(
      [&] { m_undeployIdentities.resize(m_undeployIdentities.size() - 1); });
  // A null parent is stored as an empty string, which the begin reads as the root. If this push
  // throws, the guard takes the identity off again; otherwise index i would pair an identity with
  // the wrong parent from then on.
  m_undeployParents.push_back(WString(parentIdentity != nullptr ? parentIdentity : u""));
  unpaired.dismiss();
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetItemsAddedForUndeploy(WChar*** identities,
                                                               WChar*** parentIdentities,
                                                               uint32_t* count) noexcept {
  return GuardedCall([&] { return DoGetItemsAddedForUndeploy(identities, parentIdentities, count); });
}

// Has two modes. With either array pointer null, or with nothing queued, it reports just the count
// and leaves the array pointers unwritten; otherwise it hands out two parallel arrays of the same
// length, where an empty parent stands for the root.
HRESULT CAssemblyHostNetworkEndPoint::DoGetItemsAddedForUndeploy(WChar*** identities,
                                                                 WChar*** parentIdentities,
                                                                 uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
  const u32 n = m_undeployIdentities.size();
  if (identities == nullptr || parentIdentities == nullptr || n == 0) {
    *count = n;
    return S_OK;
  }
  *identities = nullptr;
  *parentIdentities = nullptr;
  HeldStringArray ids(n);
  HeldStringArray parents(n);
  if (ids.array == nullptr || parents.array == nullptr) return E_OUTOFMEMORY;
  // Both arrays stay with their holders until every copy is made, so an early return frees all
  // strings made so far and the caller keeps the two nulls set above.
  for (u32 i = 0; i < n; ++i) {
    if (!ids.set(i, m_undeployIdentities[i])) return E_OUTOFMEMORY;
    // The conditional yields a temporary, which the reference keeps alive to the end of this pass.
    const WString& parent = i < m_undeployParents.size() ? m_undeployParents[i] : WString();
    if (!parents.set(i, parent)) return E_OUTOFMEMORY;
  }
  *identities = ids.release();
  *parentIdentities = parents.release();
  *count = n;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::BeginUndeployTransaction(uint32_t* itemCount,
                                                               int32_t* status) noexcept {
  return GuardedCall([&] { return DoBeginUndeployTransaction(itemCount, status); });
}

// Cuts the requested links in the local graph, derives the undeploy list from what was cut, and
// only then asks the target to begin. Every path that does not open the transaction after the
// cutting started goes through RestoreUndeploy.
HRESULT CAssemblyHostNetworkEndPoint::DoBeginUndeployTransaction(uint32_t* itemCount,
                                                                 int32_t* status) {
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
  // With nothing queued no transaction is opened: the state stays kLocked and nothing is sent, so
  // a caller should look at itemCount before asking for items.
  if (m_undeployIdentities.size() == 0) {
    if (itemCount != nullptr) *itemCount = 0;
    return S_OK;
  }

  HRESULT hr = S_OK;
  try {
    NodeVector working;
    {
      // The full order has to be taken while the graph is still whole, because nodes that are cut
      // off can no longer be reached from the root.
      TopDownGraphToListVisitor visitor(GraphLinks::kBothSides);
      m_root->AcceptTopDown(&visitor);
      TakeListed(visitor, working);
    }
    // The cut nodes, one reference each.
    NodeMap removed;
    const auto releaseRemoved = qo::vok::OnScopeExit([&] { ReleaseNodeMap(removed); });
    const u32 pairs = m_undeployIdentities.size() < m_undeployParents.size()
                          ? m_undeployIdentities.size()
                          : m_undeployParents.size();
    for (u32 i = 0; i < pairs; ++i) {
      const WString& dependent = m_undeployParents[i];
      AssemblyNode* parent = nullptr;
      // No parent, or the endpoint's own name, means the root. Any other parent must be in the
      // deployed map; an unknown one stops the loop with E_FAIL, and the cuts of earlier pairs are
      // undone at the end.
      if (dependent.empty() || dependent.compare(m_name) == 0) {
        parent = m_root.get();
      } else {
        auto found = m_deployed.find(dependent);
        if (found == m_deployed.end()) {
          hr = E_FAIL;
          break;
        }
        parent = found->second.get();
      }
      AssemblyNode* child = nullptr;
      // A pair that names no existing link is skipped, not treated as an error.
      if (parent->FindChild(m_undeployIdentities[i], &child) != S_OK || child == nullptr) continue;
      // FindChild hands out a reference; adopt takes it over without adding another, which keeps
      // the child alive while its links are cut.
      const auto heldChild = NodePtr::adopt(child);
      if (removed.find(child->IdentityRef()) != removed.end()) continue;
      DetachSubtree(child, parent, removed);
    }
    if (hr >= 0) {
      m_undeployList.clear();
      // The list follows the order of working, not the order of the requests: with working as
      // root, A, B, C and removed holding B and A, the list is A, B. Comparing the node itself as
      // well as its identity leaves out a different node that has the same identity.
      for (const NodePtr& node : working) {
        if (node == m_root) continue;
        auto it = removed.find(node->IdentityRef());
        if (it == removed.end() || it->second != node) continue;
        m_undeployList.push_back(node);
      }
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }

  if (hr >= 0) {
    try {
      // Exceptions are turned into results here, instead of being left to GuardedCall, so that the
      // restore below still runs.
      hr = SendTransactionCommand(deploy::TargetCommand::kBeginTransaction, status);
    } catch (...) {
      hr = deploy::ResultOfCurrentException();
    }
    if (hr == S_OK) {
      // The position and the state change only after the target has accepted, so an item can never
      // be sent outside a transaction.
      if (itemCount != nullptr) *itemCount = m_undeployList.size();
      m_undeployPos = 0;
      m_state = deploy::EndPointState::kUndeployOpen;
      return S_OK;
    }
  }
  // A begin the target refused (S_FALSE) is no more a transaction than a
  // failed one: the links cut above come back.
  const HRESULT restored = RestoreUndeploy();
  // A failed restore outranks the original result, as the graph then no longer matches the target.
  return restored < 0 ? restored : hr;
}

HRESULT CAssemblyHostNetworkEndPoint::UndeployNextItem(_currentItemStatus* itemStatus,
                                                       WChar** itemName,
                                                       int32_t* status) noexcept {
  return GuardedCall([&] { return DoUndeployNextItem(itemStatus, itemName, status); });
}

// Sends the uninstall for the item at m_undeployPos and passes the outcome to EndItem, whose
// result is the one returned. This method does not move the position itself.
HRESULT CAssemblyHostNetworkEndPoint::DoUndeployNextItem(_currentItemStatus* itemStatus,
                                                         WChar** itemName, int32_t* status) {
  if (m_state != deploy::EndPointState::kUndeployOpen) return VEXO_E_WRONG_STATE;
  if (m_undeployPos >= m_undeployList.size()) return VEXO_E_NO_MORE_UNDEPLOY_ITEMS;

  // Held here: a restore below drops the list.
  const NodePtr node = m_undeployList[m_undeployPos];

  WString displayName;
  HRESULT hr = S_OK;
  try {
    bool send = false;
    hr = ItemPackage(node.get(), displayName, send);
    // An item for which ItemPackage leaves send false counts as done without any request to the
    // target.
    if (hr >= 0) hr = send ? UninstallNode(node.get(), nullptr, nullptr, status) : S_OK;
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }
  // Exceptions have become results by now, so EndItem gets to see every outcome.
  hr = EndItem(hr, false);
  // Both outputs are filled whatever the result, so success must be read from the return value. A
  // name that cannot be copied comes back null and does not change the result.
  if (itemStatus != nullptr) *itemStatus = VEXO_ITEM_STATUS_UNINSTALLED;
  if (itemName != nullptr) *itemName = AllocWideStringLen(displayName.c_str(), displayName.length());
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::UndeployAll(_currentItemStatus** itemStatuses,
                                                  uint32_t* statusCount, WChar*** itemNames,
                                                  uint32_t* nameCount, int32_t* status) noexcept {
  return GuardedCall(
      [&] { return DoUndeployAll(itemStatuses, statusCount, itemNames, nameCount, status); });
}

// Runs a whole undeploy transaction in one call: it queues the root's children, begins, sends each
// item and commits. Items queued earlier through AddItemToUndeploy are discarded first, even when
// there turns out to be nothing deployed.
HRESULT CAssemblyHostNetworkEndPoint::DoUndeployAll(_currentItemStatus** itemStatuses,
                                                    uint32_t* statusCount, WChar*** itemNames,
                                                    uint32_t* nameCount, int32_t* status) {
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
  m_undeployIdentities.clear();
  m_undeployParents.clear();
  if (m_root->Children().empty()) {
    if (statusCount != nullptr) *statusCount = 0;
    if (nameCount != nullptr) *nameCount = 0;
    return S_OK;
  }

  // Only the root's direct children are queued, with the root as parent; further nodes enter the
  // list through what DetachSubtree records in removed.
  for (const NodePtr& top : m_root->Children()) {
    const HRESULT added = DoAddItemToUndeploy(top->IdentityRef().c_str(), nullptr);
    if (added < 0) return added;
  }
  uint32_t n = 0;
  HRESULT hr = DoBeginUndeployTransaction(&n, status);
  // S_FALSE, a begin the target refused, also ends here, before the output arrays and counts are
  // written.
  if (hr != S_OK || n == 0) return hr;

  qo::vok::Vector<_currentItemStatus> statuses;
  qo::vok::Vector<WString> names;
  for (u32 i = 0; i < n; ++i) {
    _currentItemStatus itemStatus = VEXO_ITEM_STATUS_UNINSTALLED;
    HeldWideString name;
    hr = DoUndeployNextItem(&itemStatus, name.out(), status);
    // Recorded before the result is tested, so the item that stopped the loop is the last entry:
    // with n = 5 and the third item failing, three statuses and three names are handed out.
    statuses.push_back(itemStatus);
    names.push_back(WString(name.get() != nullptr ? name.get() : u""));
    if (hr != S_OK) break;
  }
  // The commit is reached only when every item returned S_OK. After a failing item this method
  // does not call the end itself, and hr keeps that item's result.
  if (hr == S_OK) hr = DoEndUndeployTransaction(status);

  // The arrays are made whole or not at all: a copy that cannot be made
  // frees what was made and is reported, never a half-filled array.
  const u32 collected = statuses.size();
  _currentItemStatus* statusArray = nullptr;
  if (statusCount != nullptr && itemStatuses != nullptr) {
    statusArray = static_cast<_currentItemStatus*>(
        qo::vok::osdep::Malloc(sizeof(_currentItemStatus) * static_cast<size_t>(collected)));
    if (statusArray == nullptr) return E_OUTOFMEMORY;
    for (u32 i = 0; i < collected; ++i) statusArray[i] = statuses[i];
  }
  if (nameCount != nullptr && itemNames != nullptr) {
    HeldStringArray nameArray(collected);
    bool complete = nameArray.array != nullptr;
    for (u32 i = 0; complete && i < collected; ++i) complete = nameArray.set(i, names[i]);
    if (!complete) {
      // The names free themselves through their holder, but the status array is a plain pointer
      // and has to be freed by hand.
      qo::vok::osdep::Free(statusArray);
      return E_OUTOFMEMORY;
    }
    *itemNames = nameArray.release();
  }
  // The counts are written even when the caller did not ask for the matching array.
  if (statusCount != nullptr) {
    *statusCount = collected;
    if (itemStatuses != nullptr) *itemStatuses = statusArray;
  }
  if (nameCount != nullptr) *nameCount = collected;
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::EndUndeployTransaction(int32_t* status) noexcept {
  return GuardedCall([&] { return DoEndUndeployTransaction(status); });
}

// Commits only if every item has been worked through; otherwise it ends the transaction without a
// commit and puts the cut links back. With five items and the position at 3, for example, the
// target gets kEndTransaction.
HRESULT CAssemblyHostNetworkEndPoint::DoEndUndeployTransaction(int32_t* status) {
  HRESULT hr = S_OK;
  bool endWithoutCommit = false;
  switch (m_state) {
    case deploy::EndPointState::kUndeployOpen:
      if (m_undeployPos >= m_undeployList.size()) {
        // CommitTransaction is not given status, so on this path the caller's status value stays
        // as it was.
        hr = CommitTransaction();
      } else {
        endWithoutCommit = true;
      }
      break;
    case deploy::EndPointState::kUndeployAborted:
      endWithoutCommit = true;
      break;
    // Nothing is sent or restored for this state; the endpoint just goes back to kLocked with
    // S_OK.
    case deploy::EndPointState::kUndeployFailed:
      break;
    default:
      ClearTransactionLists();
      return VEXO_E_NO_TRANSACTION;
  }
  if (endWithoutCommit) {
    try {
      // The local links must come back even if this send fails or throws, hence the catch and the
      // unconditional restore after it.
      hr = SendTransactionCommand(deploy::TargetCommand::kEndTransaction, status);
    } catch (...) {
      hr = deploy::ResultOfCurrentException();
    }
    const HRESULT restored = RestoreUndeploy();
    if (restored < 0) hr = restored;
  }
  // A restore that failed has taken the endpoint out of service.
  if (m_state != deploy::EndPointState::kUnlocked) m_state = deploy::EndPointState::kLocked;
  ClearTransactionLists();
  return hr;
}
