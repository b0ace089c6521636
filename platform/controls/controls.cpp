namespace platform::internal {
void RegisterControlClasses() {}
}  // namespace platform::internal
