// The host endpoint base: lock and transaction state, the dependency graph
// of what the target holds, and the deploy transaction. The derived endpoints
// reach their target through the protected operations.
#pragma once

#include <cstdint>
#include <vector>

#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/QOComObject.h"
#include "qo/vok/ScopeGuard.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {

// Lock and transaction states.
enum class EndPointState : vok::u32 {
  kUnlocked = 0,
  kLocked = 1,
  kDeployOpen = 2,
  kDeployFailed = 3,
  kDeployAborted = 4,
  kUndeployOpen = 5,
  kUndeployFailed = 6,
  kUploadOpen = 7,
  kUndeployAborted = 8
};

// The target's commands. Each travels as the request kind of a "Utility
// Assembly" package, so they share the request kinds' numbers.
enum class TargetCommand : vok::u32 {
  kBeginTransaction = 4,
  kCommitTransaction = 5,
  kEndTransaction = 7,  // ends without a commit
  kLockTarget = 10,
  kUnlockTarget = 11,
  kRetrieveUpdatedSignatures = 13,
  kRemoveUpdatedSignatures = 14
};

}  // namespace deploy
}  // namespace qo

// Links to be made in a graph. Planning reserves the room of both sides on
// the nodes, so that making them cannot fail half-way, and lists the links in
// the order the nodes keep them, so that making them compares no identities.
struct GraphPlan {
  struct Link {
    AssemblyNode* parent;
    uint32_t child;  // in nodes
  };
  // The planned map's nodes in key order: every map files a node under its
  // own identity, so this is their identity order too.
  std::vector<AssemblyNode*> nodes;
  // Those of them that had children when planned.
  std::vector<AssemblyNode*> linked;
  // Parent by parent in key order, the root last; each parent's children in
  // key order.
  std::vector<Link> links;
  // Per node while the links are made: 0 before its first parent link, then
  // kAppend when its parents were none before (the links come in order) or
  // kInsert.
  enum : uint8_t { kUnseen, kAppend, kInsert };
  std::vector<uint8_t> parentSide;
};

class CAssemblyHostEndPoint : public IuxAssemblyHostEndPoint3,
                              public CQOComObjectRootEx<CQOComSingleThreadModel> {
 public:
  typedef AssemblyNodeMap NodeMap;
  typedef AssemblyNodePtr NodePtr;
  // Each entry holds its node.
  typedef qo::vok::Vector<NodePtr> NodeVector;

  QO_BEGIN_COM_MAP(CAssemblyHostEndPoint)
  QO_COM_INTERFACE_ENTRY(IuxAssemblyHostEndPoint)
  QO_COM_INTERFACE_ENTRY(IuxAssemblyHostEndPoint2)
  QO_COM_INTERFACE_ENTRY(IuxAssemblyHostEndPoint3)
  QO_END_COM_MAP()

  // Slots the base answers for every endpoint. No exception leaves them.
  HRESULT AddItemToDeploy(IuxAssembly* package, _deployState state) noexcept override;
  HRESULT GetItemsAddedForDeploy(IuxAssembly*** packages, uint32_t* count) noexcept override;
  HRESULT BeginDeployTransaction(uint32_t* itemCount, int32_t* status) noexcept override;
  HRESULT DeployNextItem(_currentItemStatus* itemStatus, qo::vok::WChar** itemName,
                         int32_t* status) noexcept override;
  HRESULT EndDeployTransaction(int32_t* status) noexcept override;
  HRESULT CheckLock() noexcept override;

  // Complete, then deleting destructor: the first of the class's own slots.
  virtual ~CAssemblyHostEndPoint();

 protected:
  // The name an item is reported under: the package's own, else the identity.
  static qo::vok::WString DisplayName(AssemblyNode* node, IuxAssembly* package);
  // The name an item's node is reported under, and whether its package has
  // a handler (without one nothing is sent for it). A node that cannot give
  // its package is reported under its identity, with that failure.
  static HRESULT ItemPackage(AssemblyNode* node, qo::vok::WString& displayName, bool& send);
  // After an item of a deploy or undeploy transaction: on to the next, or the
  // graph restored and the transaction failed (aborted on E_ABORT).
  HRESULT EndItem(HRESULT hr, bool deploying) noexcept;

  // Target operations, in this slot order after the destructors. Each
  // returns 0 on success; item operations give E_ABORT when cancelled.
  virtual HRESULT SendTransactionCommand(qo::deploy::TargetCommand command, int32_t* status) = 0;
  virtual HRESULT InstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                              int32_t* status) = 0;
  virtual HRESULT UpdateNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                             int32_t* status) = 0;
  virtual HRESULT UninstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                                int32_t* status) = 0;
  // S_FALSE: failed, with the failure's code in *status.
  virtual HRESULT SendMasterRegistry(IuxAssembly* registry, int32_t* status) = 0;
  virtual HRESULT RemoveUpdatedSignatures() = 0;

  CAssemblyHostEndPoint();

  // Completes construction; the derived endpoint's initialisation calls it
  // first. Without a root on failure.
  HRESULT Init(const qo::vok::WChar* name);
  HRESULT CreateRootNode();

  // The deploy slots' bodies; they may throw (the slots catch).
  HRESULT DoAddItemToDeploy(IuxAssembly* package, _deployState state);
  HRESULT DoGetItemsAddedForDeploy(IuxAssembly*** packages, uint32_t* count);
  HRESULT DoBeginDeployTransaction(uint32_t* itemCount, int32_t* status);
  HRESULT DoDeployNextItem(_currentItemStatus* itemStatus, qo::vok::WChar** itemName,
                           int32_t* status);
  HRESULT DoEndDeployTransaction(int32_t* status);

  // Transaction steps.
  HRESULT ApplyDeployState(AssemblyNode* node, qo::vok::u32 deployState);
  HRESULT CommitTransaction();
  HRESULT SendGraph();
  void ResetAfterTransaction(bool unlink);
  void ClearTransactionLists();
  // The one undo of each transaction kind, for a begin, an item, a commit or
  // an end that did not complete: the graph goes back to what the deployed
  // map says. A deploy's nodes and list are dropped, an undeploy's lists.
  // A failure is that of RebuildOrLeave.
  [[nodiscard]] HRESULT RestoreDeploy() noexcept;
  [[nodiscard]] HRESULT RestoreUndeploy() noexcept;
  // RebuildGraph; when it fails the endpoint no longer knows what its target
  // holds and leaves service (LeaveService), and the failure is returned.
  [[nodiscard]] HRESULT RebuildOrLeave() noexcept;
  // Unlocked, with every transaction, the graph and the deployed map
  // dropped: only a new lock goes on from here.
  void LeaveService() noexcept;

  // The dependency identities of the node's package.
  static HRESULT NodeDependencies(AssemblyNode* node, qo::deploy::HeldIdentityList& dependencies);

  // Graph operations.
  bool IsAncestor(AssemblyNode* node, const qo::vok::WString& identity);
  HRESULT LinkDependency(AssemblyNode* parent, AssemblyNode* child);
  HRESULT ResolveDependencies(AssemblyNode* node, const qo::vok::WChar* identity, NodeMap& map,
                              bool skipLinked, AssemblyNode* candidate);
  HRESULT AddNodeClosure(AssemblyNode* node, NodeMap& map);
  HRESULT AddWithDependencies(AssemblyNode* node, bool skipLinked);
  HRESULT DetachDependency(AssemblyNode* node, const qo::vok::WChar* identity, NodeMap& map);
  void UnlinkNode(AssemblyNode* node);
  // All or nothing: on failure (VEXO_E_COMMIT_FAILED) the graph is as it was.
  [[nodiscard]] HRESULT RebuildGraph() noexcept;
  // The links of every node of map to its dependencies in map, and of the
  // root to every node of map that none of them depends on. Failures as
  // AddNodeClosure over the map in key order would give them; may throw
  // std::bad_alloc. Nothing is changed.
  HRESULT PlanGraph(NodeMap& map, GraphPlan& plan);
  static void MakeLinks(GraphPlan& plan) noexcept;
  void DetachSubtree(AssemblyNode* child, AssemblyNode* parent, NodeMap& removed);
  void ReleaseGraph();
  static void ReleaseNodeMap(NodeMap& map);
  // A node for each package, filed under its identity in turn: a later one
  // replaces a node filed under the same identity before. Packages that come
  // in key order, as a registry this endpoint wrote lists them, cost no
  // search. The first failure of a node's creation is returned, the nodes
  // filed before it stay. May throw std::bad_alloc.
  static HRESULT FileNodes(IuxAssembly* const* packages, std::size_t count, NodeMap& map);
  // Appends what a collecting visitor listed, each entry with a reference
  // of its own. May throw std::bad_alloc; the visitor's references go back
  // on every path.
  template <class Visitor>
  static void TakeListed(Visitor& visitor, NodeVector& out);

  NodePtr m_root;
  NodeMap m_deployed;
  NodeMap m_added;
  qo::vok::Vector<qo::vok::WString> m_undeployIdentities;
  qo::vok::Vector<qo::vok::WString> m_undeployParents;
  NodeVector m_deployList;
  NodeVector m_undeployList;
  // Indexes, not pointers: the lists grow while positions are held.
  qo::vok::u32 m_deployPos;
  qo::vok::u32 m_undeployPos;
  qo::deploy::EndPointState m_state;
  qo::vok::WString m_name;
  qo::vok::u32 m_formatVersion;
};

template <class Visitor>
void CAssemblyHostEndPoint::TakeListed(Visitor& visitor, NodeVector& out) {
  qo::vok::Vector<AssemblyNode*> listed;
  const auto giveBack = qo::vok::OnScopeExit([&] {
    for (AssemblyNode* node : listed) node->Release();
  });
  visitor.GetList(listed);
  out.reserve(out.size() + listed.size());
  for (AssemblyNode* node : listed) out.push_back(NodePtr(node));
}
