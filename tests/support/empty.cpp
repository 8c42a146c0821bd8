// Anchors the support library while it has no helpers of its own.
namespace kov::testing_support {
int anchor() { return 0; }
}  // namespace kov::testing_support
