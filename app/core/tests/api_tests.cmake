# Tests of the account-service client, the release list and the exposure check.
