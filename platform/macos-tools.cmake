# The multi-call program that answers the macOS tool names.
