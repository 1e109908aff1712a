// Productions: the container bytes of a player, the named fields in them, and manifests.
#pragma once
