// Replaced by the firmware update window and writing procedure.
namespace vesk {
void firmwarePlaceholder() {}
} // namespace vesk
