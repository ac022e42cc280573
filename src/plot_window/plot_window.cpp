// Plot windows: the curve windows of the workbench.
namespace vorn {
}
