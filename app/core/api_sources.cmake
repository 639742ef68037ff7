# Sources of the account-service client, the release list and the exposure check.
target_sources(vexo_core PRIVATE)
